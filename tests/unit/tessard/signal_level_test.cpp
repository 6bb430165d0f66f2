// Signal level of "^RSSI" reports: formulas per system mode, thresholds and their hysteresis.
#include "tessard/state/signal_level.h"

#include "tessard/core/daemon_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Checks how an "^RSSI" report turns into a level from 0 to 5, first through the plain function
// and then through the one that rewrites a reply. The report and the system mode give a
// percentage, and the percentage with its predecessor gives the level. The predecessor matters
// because rising and falling signals use different thresholds. The reply tests set the global
// system mode, which ats_signal_level reads, and reset it afterwards.
struct Row {
    const char *name;
    const char *report;
    uint32_t sys_mode;
    // The percentage of the previous report going in; the function replaces it with the new one,
    // listed below as percent.
    int32_t last_percent;
    int level;
    int32_t percent;
};

// In modes 3 and 5 the percentage is the value times 100 divided by 31, rounded down: 13 gives 41.
// In mode 5 that is level 5 after 41 or 48 but level 4 after 32, so an equal predecessor counts as
// falling. A value of 0 or no readable number counts as 1 and gives 3. Huge values are limited to
// 10000000 before the multiplication, which gives 32258064. Modes 0 and 4 also reset the
// percentage to 0.
const Row rows[] = {
    {"hspa_strong", "^RSSI:15", 5, 0, 5, 48},
    {"hspa_middle", "^RSSI:10", 5, 0, 3, 32},
    {"hspa_falling_keeps_level_5", "^RSSI:13", 5, 41, 5, 41},
    {"hspa_falling_from_above", "^RSSI:13", 5, 48, 5, 41},
    {"hspa_rising_needs_45", "^RSSI:13", 5, 32, 4, 41},
    {"hspa_zero_counts_as_one", "^RSSI:0", 5, 0, 0, 3},
    {"hspa_weakest_level_1", "^RSSI:6", 5, 0, 1, 19},
    {"hspa_just_below_level_1", "^RSSI:5", 5, 0, 0, 16},
    {"blank_after_colon", "^RSSI: 15", 5, 0, 5, 48},
    {"report_with_line_end", "^RSSI:10\r\n", 5, 0, 3, 32},
    {"unknown_rssi_99", "^RSSI:99", 5, 0, 5, 319},
    {"gprs_rising_thresholds", "^RSSI:18", 3, 0, 4, 58},
    {"gprs_falling_thresholds", "^RSSI:17", 3, 60, 4, 54},
    {"gprs_rising_misses_level_4", "^RSSI:17", 3, 0, 3, 54},
    {"gprs_strong", "^RSSI:20", 3, 0, 5, 64},
    {"gprs_weak", "^RSSI:11", 3, 0, 0, 35},
    {"evdo_formula", "^RSSI:150", 15, 0, 5, 54},
    {"evdo_low", "^RSSI:127", 15, 0, 2, 29},
    // A value below the scale is the weakest signal, not the strongest.
    {"evdo_below_scale", "^RSSI:50", 15, 0, 0, -54},
    {"mode_0_is_level_0", "^RSSI:20", 0, 30, 0, 0},
    {"mode_4_is_level_0", "^RSSI:20", 4, 0, 0, 0},
    {"no_colon_reads_as_one", "^RSSI", 5, 0, 0, 3},
    {"garbage_value", "^RSSI:xyz", 5, 0, 0, 3},
    {"huge_value_does_not_overflow", "^RSSI:99999999999999", 5, 0, 5, 32258064},
};

class SignalLevel : public ::testing::TestWithParam<Row> {};

TEST_P(SignalLevel, LevelAndPercent)
{
    const Row &r = GetParam();
    int32_t last = r.last_percent;
    EXPECT_EQ(tessard::signal_level_for(r.report, r.sys_mode, last), r.level);
    EXPECT_EQ(last, r.percent);
}

INSTANTIATE_TEST_SUITE_P(Rows, SignalLevel, ::testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(SignalLevelSequence, HysteresisFollowsThePreviousPercent)
{
    // Rising from 32 to 41 gives 4; staying at 41 then falls back on the
    // falling threshold 41 and shows 5.
    int32_t last = 0;
    EXPECT_EQ(tessard::signal_level_for("^RSSI:10", 5, last), 3);
    EXPECT_EQ(tessard::signal_level_for("^RSSI:13", 5, last), 4);
    EXPECT_EQ(tessard::signal_level_for("^RSSI:13", 5, last), 5);
    // 12 gives 38 percent, which is below the falling threshold of 41, so level 5 is lost.
    EXPECT_EQ(tessard::signal_level_for("^RSSI:12", 5, last), 4);
}

}  // namespace

namespace {

TEST(SignalLevelReply, RewritesTheReplyText)
{
    struct ReplyRow {
        uint32_t sys_mode;
        const char *report;
        const char *reply;
    };
    // 15 gives 48 percent, which is level 5 whether the signal rises or falls, so these rows do
    // not depend on an earlier percentage.
    const ReplyRow reply_rows[] = {
        {5, "^RSSI:15", "^RSSI:5"},
        {0, "^RSSI:31", "^RSSI:0"},
        // The blanks go before the number is read.
        {5, "^RSSI: 1 5", "^RSSI:5"},
    };
    for (const ReplyRow &r : reply_rows) {
        ats_rsp_body reply{};
        g_wm_sysinfo.sys_mode = r.sys_mode;
        std::snprintf(reply.text, sizeof reply.text, "%s", r.report);
        ats_signal_level(&reply);
        EXPECT_STREQ(reply.text, r.reply) << r.report;
    }
    // The system mode is shared by the whole process and would otherwise reach later tests.
    g_wm_sysinfo = {};
}

TEST(SignalLevelReply, UnterminatedReplyIsCutAtItsLastByte)
{
    ats_rsp_body reply;
    // Digits rather than letters, so the number itself runs to the end of the text and on into the
    // bytes behind it. The prefix is then copied without a terminator. The huge number is limited
    // as in the table above and gives level 5.
    std::memset(&reply, '7', sizeof reply);
    std::memcpy(reply.text, "^RSSI:", 6);
    g_wm_sysinfo.sys_mode = 3;
    ats_signal_level(&reply);
    EXPECT_STREQ(reply.text, "^RSSI:5");
    g_wm_sysinfo = {};
}

}  // namespace
