// Read rings with the 1536 high-water rule, and cutting lines out of them.
#include "tessard/core/at_stream.h"

#include <cstring>

ats_report_stream g_st_tty_report_stream;
ats_report_stream g_usbTTYX_report_stream;

void ats_stream_clear(ats_report_stream &s)
{
    std::memset(s.buf, 0, sizeof s.buf);
    s.rd = s.buf;
    s.wr = s.buf;
}

bool ats_stream_empty(const ats_report_stream &s)
{
    return s.rd == s.wr;
}

bool ats_stream_make_room(ats_report_stream &s)
{
    if (s.rd == nullptr || s.wr == nullptr)
        ats_stream_clear(s);
    const std::size_t wr = static_cast<std::size_t>(s.wr - s.buf);
    const std::size_t rd = static_cast<std::size_t>(s.rd - s.buf);
    if (wr >= ATS_STREAM_HIGH_WATER) {
        if (rd == wr) {
            s.rd = s.buf;
            s.wr = s.buf;
            return true;
        }
        // Unread bytes wait at [rd, wr): the next chunk goes to [0, 511)
        // only when the reader is beyond offset 512.
        if (rd <= ATS_STREAM_LOW_MARK || rd > wr)
            return false;
        s.wr = s.buf;
        return true;
    }
    // A wrapped reader ahead of the writer must keep a whole chunk of room.
    if (rd > wr && rd - wr <= ATS_CHUNK_MAX)
        return false;
    return true;
}

std::size_t ats_stream_append(ats_report_stream &s, const char *chunk, std::size_t n)
{
    if (n > ATS_CHUNK_MAX)
        n = ATS_CHUNK_MAX;
    // A NUL byte is noise on the line: it is dropped and the bytes after it
    // are kept, so a final result behind one is not lost.
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (chunk[i] != '\0')
            s.wr[len++] = chunk[i];
    }
    s.wr += len;
    return len;
}

bool ats_stream_take(ats_report_stream &s, char &c)
{
    if (s.rd == nullptr || s.wr == nullptr)
        return false;
    while (s.rd != s.wr) {
        c = *s.rd;
        *s.rd = '\0';
        ++s.rd;
        if (s.rd == s.buf + ATS_STREAM_SIZE)
            s.rd = s.buf;
        if (c != '\0')
            return true;
    }
    return false;
}

void ats_cutter_reset(ats_line_cutter &cut)
{
    cut.line_state = ATS_LINE_INSIDE;
    cut.len = 0;
    cut.acc[0] = '\0';
}

namespace {

void keep(ats_line_cutter &cut, char c)
{
    if (cut.len < ATS_LINE_MAX)
        cut.acc[cut.len++] = c;
    cut.line_state = ATS_LINE_INSIDE;
}

} // namespace

int ats_cut_held(ats_line_cutter &cut, char *out)
{
    const int len = static_cast<int>(cut.len);
    if (len > 0) {
        std::memcpy(out, cut.acc, cut.len);
        cut.line_state = ATS_LINE_START;
        cut.len = 0;
    }
    out[len] = '\0';
    return len;
}

int ats_cut_line(ats_report_stream &s, ats_line_cutter &cut, char *out)
{
    char c;
    while (ats_stream_take(s, c)) {
        if (cut.line_state == ATS_LINE_CR) {
            if (c == '\n') {
                cut.line_state = ATS_LINE_START;
                if (cut.len == 0)
                    continue;
                const int len = static_cast<int>(cut.len);
                std::memcpy(out, cut.acc, cut.len);
                out[cut.len] = '\0';
                cut.len = 0;
                return len;
            }
            if (c == '\r')
                continue;
            keep(cut, c);
            continue;
        }
        if (c == '\r') {
            cut.line_state = ATS_LINE_CR;
            continue;
        }
        keep(cut, c);
    }
    return -1;
}
