// The probe's line matching on its own ring: expected text, its lower case, collected result, split lines.
#include "tessard/core/card_detect.h"

#include "tessard/core/at_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts raw modem bytes into the probe's global ring and checks which of them ats_probe_match
// accepts as the expected answer. Each call reads lines until one matches or the ring runs dry,
// and adds what it read to the caller's string. The ring and any half-read line outlive a test, so
// each table row first clears the one and then ends the other.
void feed(const std::string &bytes)
{
    ats_report_stream &ring = g_usbTTYX_report_stream;
    // A failed assertion leaves only this helper, so the calling test goes on without the bytes.
    ASSERT_TRUE(ats_stream_make_room(ring));
    ats_stream_append(ring, bytes.data(), bytes.size());
}

struct Row {
    const char *name;
    std::vector<std::string> reads;  // one ring fill each, matched after each
    const char *expect;
    // 0 means the expected line was found, -1 that the ring ran dry first.
    std::vector<int> results;        // ats_probe_match after each read
    std::string collected;
};

// Lines before the match are collected too and joined without separators, while those behind it
// are not: the second OK in port_mode_after_ok is missing from the result. The split line matches
// only once its "\n" has arrived, hence -1, -1, 0. A +CMGR line keeps its line end.
const Row rows[] = {
    {"ok_line", {"\r\nOK\r\n"}, "OK", {0}, "OK"},
    {"port_mode_after_ok",
     {"\r\nOK\r\n\r\n^GETPORTMODE: TYPE: WCDMA: Qelmar,MDM:0,PCUI:2\r\n\r\nOK\r\n"},
     "GETPORTMODE",
     {0},
     "OK^GETPORTMODE: TYPE: WCDMA: Qelmar,MDM:0,PCUI:2"},
    {"lower_case_answer", {"\r\n^getportmode: mdm:0\r\n"}, "GETPORTMODE", {0},
     "^getportmode: mdm:0"},
    {"line_split_across_reads", {"\r\n^GETPORT", "MODE: PCUI:2\r", "\n"}, "GETPORTMODE",
     {-1, -1, 0}, "^GETPORTMODE: PCUI:2"},
    {"no_match_runs_dry", {"\r\nERROR\r\n"}, "GETPORTMODE", {-1}, "ERROR"},
    {"sms_lines_keep_line_end", {"\r\n+CMGR: 0,,23\r\n\r\nOK\r\n"}, "OK", {0},
     "+CMGR: 0,,23\r\nOK"},
};

class ProbeMatch : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ats_stream_clear(g_usbTTYX_report_stream); }
};

TEST_P(ProbeMatch, Lines)
{
    const Row &r = GetParam();
    std::string result;
    // Ends any line an earlier row left unfinished.
    feed("\r\n");
    // Reads the ring dry with a text that no fed line contains, and with no string to collect
    // into, so leftovers cannot reach the row's result.
    ats_probe_match("never", nullptr);
    for (size_t i = 0; i < r.reads.size(); ++i) {
        feed(r.reads[i]);
        EXPECT_EQ(ats_probe_match(r.expect, &result), r.results[i]) << "read " << i;
    }
    EXPECT_EQ(result, r.collected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProbeMatch, ::testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ProbeMatchResult, KeptTo127Characters)
{
    ats_stream_clear(g_usbTTYX_report_stream);
    std::string result;
    feed("\r\n" + std::string(100, 'A') + "\r\n" + std::string(100, 'B') + "\r\nOK\r\n");
    EXPECT_EQ(ats_probe_match("OK", &result), 0);
    // All 100 A and the first 27 B make up the 127 characters. The OK no longer fits but is still
    // matched.
    EXPECT_EQ(result, std::string(100, 'A') + std::string(27, 'B'));
}

}  // namespace
