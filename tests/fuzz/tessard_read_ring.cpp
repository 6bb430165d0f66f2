// The read ring and the line cutter, fed a byte stream in chunks.
//
// Input: a sequence of pieces, each two head bytes (the low 9 bits: the
// chunk's length, at most 511) and then the chunk's bytes.  The line cutter
// drains the ring after each read unless the head's top bit says to wait, so
// the high-water rule gets to postpone reads.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/core/at_stream.h"
#include "fuzz_support.h"

namespace {

// Every byte outside [rd, wr) is zero, and both positions lie in the buffer.
void check_ring(const ats_report_stream &s)
{
    if (s.rd < s.buf || s.rd > s.buf + ATS_STREAM_SIZE || s.wr < s.buf ||
        s.wr > s.buf + ATS_STREAM_SIZE)
        abort();
    if (s.rd <= s.wr) {
        for (const char *p = s.buf; p < s.rd; ++p)
            if (*p)
                abort();
        for (const char *p = s.wr; p < s.buf + ATS_STREAM_SIZE; ++p)
            if (*p)
                abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    ats_report_stream s;
    ats_stream_clear(s);
    ats_line_cutter cut;
    char line[ATS_LINE_MAX + 1];
    std::string pending;  // bytes the ring could not take yet
    while (!rest.empty() || !pending.empty()) {
        const unsigned head = fuzz::take_byte(rest) | fuzz::take_byte(rest) << 8;
        const size_t want = (head & 0x1ff) % (ATS_CHUNK_MAX + 1);
        const bool drain = !(head & 0x8000) || rest.empty();
        pending.append(rest.substr(0, want));
        rest.remove_prefix(std::min(want, rest.size()));
        if (!pending.empty() && ats_stream_make_room(s)) {
            const size_t n = std::min(pending.size(), ATS_CHUNK_MAX);
            const size_t added = ats_stream_append(s, pending.data(), n);
            if (added > n)
                abort();
            // The chunk's text ends at its first NUL byte, which goes too.
            const size_t used = added < n ? added + 1 : added;
            pending.erase(0, used);
        } else if (!drain && rest.empty()) {
            break;
        }
        check_ring(s);
        if (drain || rest.empty()) {
            int n;
            while ((n = ats_cut_line(s, cut, line)) >= 0) {
                if (static_cast<size_t>(n) > ATS_LINE_MAX || line[n] != '\0' ||
                    strlen(line) != static_cast<size_t>(n))
                    abort();
            }
            if (cut.len > ATS_LINE_MAX)
                abort();
            check_ring(s);
        }
    }
    return 0;
}
