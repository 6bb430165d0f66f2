// Data-flow statistics: the card's "^DSFLOWRPT" report decoded and published in /var/at/datastatics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The statistics of the latest report: nine 32-bit words in this order.
// Only the rates and the volumes are published; the connection time and the
// negotiated rates are kept.
struct ats_dataflow_stats {
    uint32_t conn_time;
    uint32_t up_rate;
    uint32_t down_rate;
    uint32_t neg_up_rate;
    uint32_t neg_down_rate;
    uint32_t sent_high;
    uint32_t sent_low;
    uint32_t recv_high;
    uint32_t recv_low;
};
static_assert(sizeof(ats_dataflow_stats) == 36);

// The daemon's record, zero at start; each report overwrites every word.
extern ats_dataflow_stats g_dataflow_stats;

// Writes the zero content of /var/at/datastatics (at start and after the
// card went away).
void ats_reset_dataflow_file();

// Writes the four lines of a report into /var/at/datastatics (in one step)
// after decoding `line` into g_dataflow_stats.  Null: nothing.
void ats_update_dataflow(const char *line);

namespace tessard {

// One hexadecimal field: 0 for an empty text, any character that is not a
// hex digit (either case), or more than 16 digits after the leading zeros;
// otherwise its value in 32 bits.
uint32_t ats_hex_to_u32(std::string_view field);

// Decodes a whole "^DSFLOWRPT:" line: seven fields at fixed positions
// counted from the '^' (the separators are not looked at).  A field the line
// does not reach reads as 0, and so does a malformed one; a volume is read
// only when all its 16 characters are there.
ats_dataflow_stats decode_dataflow(std::string_view line);

// The four lines of /var/at/datastatics for the record, each ending in a
// line feed: rates in bps/Kbps/Mbps, volumes in B/KB/MB/GB (powers of 2^10),
// the scaled values computed in single precision and printed with one
// decimal.
std::string format_dataflow(const ats_dataflow_stats &stats);

// The content at start and after the card went away.
inline constexpr std::string_view dataflow_reset_text =
    "CurrentUpstreamRate=0Bps\nCurrentDownstreamRate=0Bps\nUpLoadData=0B\nDownLoadData=0B\n";

}  // namespace tessard
