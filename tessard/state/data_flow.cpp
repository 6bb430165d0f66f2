// Data-flow statistics: the card's "^DSFLOWRPT" report decoded and published in /var/at/datastatics.
#include "tessard/state/data_flow.h"

#include <cstdio>

#include "tessard/core/state_files.h"

ats_dataflow_stats g_dataflow_stats = {};

namespace tessard {
namespace {

// Field positions, counted from the '^' of "^DSFLOWRPT".
struct field_pos {
    std::size_t at;
    std::size_t width;
};
constexpr field_pos conn_time_at = {11, 8};
constexpr field_pos up_rate_at = {20, 8};
constexpr field_pos down_rate_at = {29, 8};
constexpr field_pos sent_at = {38, 16};
constexpr field_pos recv_at = {55, 16};
constexpr field_pos neg_up_at = {72, 8};
constexpr field_pos neg_down_at = {81, 8};

constexpr std::string_view report_prefix = "^DSFLOWRPT";

std::string_view field_text(std::string_view line, field_pos f)
{
    return f.at < line.size() ? line.substr(f.at, f.width) : std::string_view();
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A 16-digit volume as its high and low halves; both 0 unless the text has
// exactly 16 characters.
void decode_volume(std::string_view text, uint32_t &high, uint32_t &low)
{
    if (text.size() != 16) {
        high = low = 0;
        return;
    }
    high = ats_hex_to_u32(text.substr(0, 8));
    low = ats_hex_to_u32(text.substr(8, 8));
}

// Powers of two in single precision: the published figures are those of the
// gateway's float arithmetic, also where a double would round otherwise.
constexpr float kilo = 0x1p-10f;
constexpr float mega = 0x1p-20f;
constexpr float giga = 0x1p-30f;

std::string rate_line(const char *key, uint32_t r)
{
    char line[96];
    if (r < 1024u)
        std::snprintf(line, sizeof line, "%s=%ubps\n", key, r);
    else if (r < 1048576u)
        std::snprintf(line, sizeof line, "%s=%.1fKbps\n", key, static_cast<double>(r * kilo));
    else
        std::snprintf(line, sizeof line, "%s=%.1fMbps\n", key, static_cast<double>(r * mega));
    return line;
}

std::string volume_line(const char *key, uint32_t h, uint32_t l)
{
    char line[96];
    if (h != 0) {
        // The high half counts units of 2^32 bytes, 4 GB each; it is scaled
        // in single precision too, so a high half of 2^30 or more cannot
        // wrap around as a 32-bit product would.
        const float gb = l * giga + static_cast<float>(h) * 4.0f;
        std::snprintf(line, sizeof line, "%s=%.1fGB\n", key, static_cast<double>(gb));
    } else if (l < 1024u) {
        std::snprintf(line, sizeof line, "%s=%uB\n", key, l);
    } else if (l < 1048576u) {
        std::snprintf(line, sizeof line, "%s=%.1fKB\n", key, static_cast<double>(l * kilo));
    } else if (l < 1073741824u) {
        std::snprintf(line, sizeof line, "%s=%.1fMB\n", key, static_cast<double>(l * mega));
    } else {
        std::snprintf(line, sizeof line, "%s=%.1fGB\n", key, static_cast<double>(l * giga));
    }
    return line;
}

}  // namespace

uint32_t ats_hex_to_u32(std::string_view field)
{
    for (char c : field) {
        if (hex_digit(c) < 0)
            return 0;
    }
    while (!field.empty() && field.front() == '0')
        field.remove_prefix(1);
    if (field.size() > 16)
        return 0;
    uint32_t value = 0;
    for (char c : field)
        value = (value << 4) | static_cast<uint32_t>(hex_digit(c));
    return value;
}

ats_dataflow_stats decode_dataflow(std::string_view line)
{
    // Positions count from the report's '^' (the line's first character on
    // every card seen; a prefix further in is taken as the start all the same).
    if (const std::size_t at = line.find(report_prefix); at != std::string_view::npos)
        line.remove_prefix(at);
    ats_dataflow_stats s = {};
    s.conn_time = ats_hex_to_u32(field_text(line, conn_time_at));
    s.up_rate = ats_hex_to_u32(field_text(line, up_rate_at));
    s.down_rate = ats_hex_to_u32(field_text(line, down_rate_at));
    decode_volume(field_text(line, sent_at), s.sent_high, s.sent_low);
    decode_volume(field_text(line, recv_at), s.recv_high, s.recv_low);
    s.neg_up_rate = ats_hex_to_u32(field_text(line, neg_up_at));
    s.neg_down_rate = ats_hex_to_u32(field_text(line, neg_down_at));
    return s;
}

std::string format_dataflow(const ats_dataflow_stats &stats)
{
    return rate_line("CurrentUpstreamRate", stats.up_rate) +
           rate_line("CurrentDownstreamRate", stats.down_rate) +
           volume_line("UpLoadData", stats.sent_high, stats.sent_low) +
           volume_line("DownLoadData", stats.recv_high, stats.recv_low);
}

}  // namespace tessard

void ats_update_dataflow(const char *line)
{
    if (line == nullptr)
        return;
    g_dataflow_stats = tessard::decode_dataflow(line);
    (void)tessard::replace_state_file(tessard::datastatics_path,
                                      tessard::format_dataflow(g_dataflow_stats));
}

void ats_reset_dataflow_file()
{
    (void)tessard::replace_state_file(tessard::datastatics_path, tessard::dataflow_reset_text);
}
