// The read rings of the card's ports and the line cutter that takes lines out of them.
#pragma once

#include <cstddef>

constexpr std::size_t ATS_STREAM_SIZE = 2048;
constexpr std::size_t ATS_STREAM_HIGH_WATER = 1536; // the writer restarts at 0 from here
constexpr std::size_t ATS_STREAM_LOW_MARK = 512;    // ...once the reader is beyond this
constexpr std::size_t ATS_CHUNK_MAX = 511;          // bytes per read
constexpr std::size_t ATS_LINE_MAX = 2047;          // characters a line keeps

// A read ring: the writer appends one chunk per read without its NUL bytes;
// the reader takes one byte at a time, zeroes it and skips NUL bytes, so
// every byte outside [rd, wr) is zero.  Empty when rd == wr; null positions count as unset.
struct ats_report_stream {
    char buf[ATS_STREAM_SIZE];
    char *rd;
    char *wr;
};
static_assert(sizeof(void *) != 4 || sizeof(ats_report_stream) == 2056);

extern "C" {
extern ats_report_stream g_st_tty_report_stream;  // the AT port's output
extern ats_report_stream g_usbTTYX_report_stream; // the output of a port being probed
}

// Zeroes the buffer and puts both positions at its start.
void ats_stream_clear(ats_report_stream &s);
bool ats_stream_empty(const ats_report_stream &s);
// Applies the high-water rule before a read: false when the read must be
// postponed because the chunk could overwrite unread bytes.
bool ats_stream_make_room(ats_report_stream &s);
// Appends the bytes of `chunk` (at most ATS_CHUNK_MAX) other than NUL bytes,
// which are dropped; call only after ats_stream_make_room said yes.  Returns
// the bytes added.
std::size_t ats_stream_append(ats_report_stream &s, const char *chunk, std::size_t n);
// Takes the next non-NUL byte: true, or false when the ring is empty.
bool ats_stream_take(ats_report_stream &s, char &c);

// Line states.
constexpr int ATS_LINE_START = 0;  // at a line start
constexpr int ATS_LINE_CR = 1;     // a CR ended the previous data
constexpr int ATS_LINE_INSIDE = 2; // inside a line

// A line ends at CR LF.  A CR followed by another character is dropped and
// that character stays; an LF stays in the line as a character unless it
// follows a CR.  Empty lines are skipped.  A line cut short by a dry ring
// waits in the accumulator (and a trailing CR in the line state) for the
// next call.  Lines longer than ATS_LINE_MAX are cut there.
struct ats_line_cutter {
    int line_state = ATS_LINE_INSIDE;
    std::size_t len = 0;
    char acc[ATS_LINE_MAX + 1] = {};
};

// Cuts the next complete non-empty line into `out` (NUL-terminated, room for
// ATS_LINE_MAX + 1 bytes) and returns its length, or -1 when the ring ran dry
// first.  The accumulator is empty again after each line handed out.
int ats_cut_line(ats_report_stream &s, ats_line_cutter &cut, char *out);
void ats_cutter_reset(ats_line_cutter &cut);
// Ends the line held in the accumulator as a line of its own: copies it to
// `out` (room for ATS_LINE_MAX + 1 bytes) and returns its length, 0 when
// nothing is held (the cutter is then left as it was).  Afterwards the
// cutter stands at a line start.
int ats_cut_held(ats_line_cutter &cut, char *out);
