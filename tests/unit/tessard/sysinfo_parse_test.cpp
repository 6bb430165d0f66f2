// ats_parse_sysinfo on the stored "AT^SYSINFO" answer, through the platform's line parser.
#include "tessard/state/status_poll.h"

#include "tessard/core/report_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/temp_root.h"

namespace {

// For rows with ret -1 the expected fields are all zero, which means that a refused answer leaves
// the caller's cleared struct as it was.
struct Row {
    const char *name;
    const char *text;
    int ret;
    ats_sysinfo fields;
};

// An empty field reads as 0, as in "1,,4", and a missing seventh field leaves sys_submode at 0.
// Blanks behind the commas do not matter. Without the colon, or with another report's prefix, the
// answer is refused.
const Row rows[] = {
    {"e1750_hspa", "^SYSINFO:2,3,0,5,1,,4", 0, {2, 3, 0, 5, 1, 0, 4, 0}},
    {"blanks", "^SYSINFO: 2, 3, 0, 5, 1, 0, 4", 0, {2, 3, 0, 5, 1, 0, 4, 0}},
    {"roaming_evdo_locked", "^SYSINFO:2,3,1,15,1,1,0", 0, {2, 3, 1, 15, 1, 1, 0, 0}},
    {"no_submode", "^SYSINFO:2,3,0,5,1,0", 0, {2, 3, 0, 5, 1, 0, 0, 0}},
    {"sim_unusable", "^SYSINFO:1,0,0,0,255,,0", 0, {1, 0, 0, 0, 255, 0, 0, 0}},
    {"no_colon", "^SYSINFO", -1, {}},
    {"empty", "", -1, {}},
    {"other_report", "^SRVST:2", -1, {}},
};

class SysinfoParse : public ::testing::TestWithParam<Row> {
protected:
    // Transitions write their state file and wake-up file under this root.
    gw_test::temp_root root{"tessard_sysinfo", gw_test::temp_root::gateway_root};
};

TEST_P(SysinfoParse, Fields)
{
    const Row &r = GetParam();
    // The parser takes its text from this shared slot, not from an argument, so the slot must be
    // filled before the call.
    ats_rsp_body *slot = ats_report_slot(ATS_SLOT_SYSINFO);
    ASSERT_NE(slot, nullptr);
    // Clearing first also supplies the terminator, because the copy below stops one byte short of
    // the end.
    std::memset(slot, 0, sizeof *slot);
    std::strncpy(slot->text, r.text, sizeof slot->text - 1);
    // Starts as ready, since the down transition does nothing when the flag is already 0.
    umts_ready = 1;
    ats_sysinfo f{};
    EXPECT_EQ(ats_parse_sysinfo(&f), r.ret);
    EXPECT_EQ(std::memcmp(&f, &r.fields, sizeof f), 0)
        << f.srv_status << "," << f.srv_domain << "," << f.roam_status << "," << f.sys_mode << ","
        << f.sim_state << "," << f.lock_state << "," << f.sys_submode;
    // Only a parsed answer can run the down transition.
    EXPECT_EQ(umts_ready, r.ret == 0 && (f.sim_state == 0 || f.sim_state == 255) ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SysinfoParse, ::testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
