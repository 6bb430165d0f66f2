// Status poll rules: answer parsers of every card kind, the ready and down transitions, the service-state event.
#include "tessard/state/status_poll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tessard::PollEffect;
using tessard::PollFlags;

// The fields get 1 to 7 in the order of the names, so two swapped fields cannot both match.
TEST(SysinfoField, EveryNameToItsField)
{
    ats_sysinfo f{};
    const char *names[] = {"srv_status", "srv_domain", "roam_status", "sys_mode",
                           "sim_state",  "lock_state", "sys_submode"};
    uint32_t value = 1;
    for (const char *name : names)
        tessard::sysinfo_set_field(f, name, std::to_string(value++));
    // Names must match whole and in case. If "srv" or "SRV_STATUS" were taken for a field, its 99
    // would replace one of the values checked below.
    tessard::sysinfo_set_field(f, "srv", "99");
    tessard::sysinfo_set_field(f, "SRV_STATUS", "99");
    EXPECT_EQ(f.srv_status, 1u);
    EXPECT_EQ(f.srv_domain, 2u);
    EXPECT_EQ(f.roam_status, 3u);
    EXPECT_EQ(f.sys_mode, 4u);
    EXPECT_EQ(f.sim_state, 5u);
    EXPECT_EQ(f.lock_state, 6u);
    EXPECT_EQ(f.sys_submode, 7u);
    EXPECT_EQ(f.zero, 0u);
}

// An empty text reads as 0 and a leading blank is skipped, so " 2" gives 2.
TEST(SysinfoField, ValuesReadLikeAtoi)
{
    ats_sysinfo f{};
    tessard::sysinfo_set_field(f, "sim_state", "255");
    tessard::sysinfo_set_field(f, "sys_mode", "");
    tessard::sysinfo_set_field(f, "srv_status", " 2");
    EXPECT_EQ(f.sim_state, 255u);
    EXPECT_EQ(f.sys_mode, 0u);
    EXPECT_EQ(f.srv_status, 2u);
}

// Selects which of the two ZTE parsers a row is run through.
enum class Query { ssnd, zpas };

struct ZteRow {
    const char *name;
    Query query;
    const char *answer;
    // The parser's return value. It can be true with all fields zero: an answer without the
    // expected prefix is accepted but reports no service.
    bool ok;
    uint32_t srv_status, sys_mode, sys_submode;
};

// The prefix alone gives srv_status 2. HSPA then gives mode 5 with submode 4, and GPRS gives 3
// with 2; an unknown mode leaves both at 0. For +SSND, "NO SERV" wins over a mode named behind it,
// so "NO SERV,HSPA" ends with three zeros. An error answer returns false.
const ZteRow zte_rows[] = {
    {"ssnd_hspa", Query::ssnd, "+SSND: HSPA,HOME", true, 2, 5, 4},
    {"ssnd_gprs", Query::ssnd, "+SSND: GPRS", true, 2, 3, 2},
    {"ssnd_service_other_mode", Query::ssnd, "+SSND: UMTS", true, 2, 0, 0},
    {"ssnd_no_service", Query::ssnd, "+SSND: NO SERV,HSPA", true, 0, 0, 0},
    {"ssnd_without_prefix", Query::ssnd, "HSPA", true, 0, 0, 0},
    {"ssnd_error", Query::ssnd, "+SSND: ERROR", false, 0, 0, 0},
    {"zpas_hsdpa", Query::zpas, "+ZPAS: \"HSDPA\",\"CS_PS\"", true, 2, 5, 4},
    {"zpas_hsupa", Query::zpas, "+ZPAS: \"HSUPA\",\"PS_ONLY\"", true, 2, 5, 4},
    {"zpas_hspa", Query::zpas, "+ZPAS: \"HSPA\",\"PS_ONLY\"", true, 2, 5, 4},
    {"zpas_gprs", Query::zpas, "+ZPAS: \"GPRS\",\"CS_PS\"", true, 2, 3, 2},
    // A ZTE model 1 card reports service even without a network: the
    // answer's prefix alone sets the service valid.
    {"zpas_no_service_is_service", Query::zpas, "+ZPAS: \"NO SERVICE\",\"CS_ONLY\"", true, 2, 0,
     0},
    {"zpas_without_prefix", Query::zpas, "", true, 0, 0, 0},
    {"zpas_error", Query::zpas, "+CME ERROR: 30", false, 0, 0, 0},
};

class ZteStatus : public ::testing::TestWithParam<ZteRow> {};

TEST_P(ZteStatus, Fields)
{
    const ZteRow &r = GetParam();
    // The fields start at zero, so the zeros in the table also show that the parser set nothing
    // there.
    ats_sysinfo f{};
    bool ok = r.query == Query::ssnd ? tessard::zte_ssnd_fields(r.answer, f)
                                     : tessard::zte_zpas_fields(r.answer, f);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(f.srv_status, r.srv_status);
    EXPECT_EQ(f.sys_mode, r.sys_mode);
    EXPECT_EQ(f.sys_submode, r.sys_submode);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZteStatus, ::testing::ValuesIn(zte_rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(QcPinStat, SimStates)
{
    struct Row {
        const char *answer;
        uint32_t sim_state;
    } rows[] = {
        {"$QCPINSTAT: READY, UNKNOWN", 1},
        {"$QCPINSTAT: SIM PIN, UNKNOWN", 0},
        {"$QCPINSTAT:READY", 3},
        {"", 3},
    };
    for (const Row &r : rows) {
        ats_sysinfo f{};
        tessard::qcpinstat_fields(r.answer, f);
        EXPECT_EQ(f.sim_state, r.sim_state) << r.answer;
    }
}

// Builds an answer with only the two fields that the transition rows vary; the rest stay 0.
ats_sysinfo fields(uint32_t srv_status, uint32_t sim_state)
{
    ats_sysinfo f{};
    f.srv_status = srv_status;
    f.sim_state = sim_state;
    return f;
}

// Copies the first count entries only, so that gtest can compare and print them as a vector.
std::vector<PollEffect> list(const tessard::PollEffects &e)
{
    return {e.list, e.list + e.count};
}

// One row serves both transition functions. The effects are compared in order, and ready_after is
// the flag left behind.
struct TransitionRow {
    const char *name;
    uint32_t srv_status, sim_state;
    int ready_before;
    std::vector<PollEffect> effects;
    int ready_after;
};

// Ready is announced on service 2 while the flag is 0, and down on sim state 0 or 255 while the
// flag is 1. With service 2, sim state 0 and flag 0, the first rule raises the flag and the second
// finds it raised, so both are announced and the flag ends at 0. Lost service alone, with a valid
// sim state, changes nothing.
const TransitionRow transition_rows[] = {
    {"service_comes_up", 2, 1, 0, {PollEffect::announce_ready}, 1},
    {"service_stays_up", 2, 1, 1, {}, 1},
    {"sim_lost", 0, 0, 1, {PollEffect::announce_down}, 0},
    {"sim_unusable", 0, 255, 1, {PollEffect::announce_down}, 0},
    {"sim_already_down", 0, 0, 0, {}, 0},
    {"up_and_down_in_one_answer",
     2,
     0,
     0,
     {PollEffect::announce_ready, PollEffect::announce_down},
     0},
    {"service_lost_sim_valid_stays", 0, 1, 1, {}, 1},
    {"no_pin_answer_is_not_down", 0, 3, 1, {}, 1},
};

class Transitions : public ::testing::TestWithParam<TransitionRow> {};

TEST_P(Transitions, Sysinfo)
{
    const TransitionRow &r = GetParam();
    // clip_enabled starts at 1, so a transition that clears it can be seen.
    PollFlags flags{r.ready_before, 1};
    auto effects = list(tessard::sysinfo_transitions(fields(r.srv_status, r.sim_state), flags));
    EXPECT_EQ(effects, r.effects);
    EXPECT_EQ(flags.umts_ready, r.ready_after);
    // Every change switches caller identification on again.
    EXPECT_EQ(flags.clip_enabled, r.effects.empty() ? 1 : 0);
}

// The same rows must give the same effects and ready flag on ZTE cards. The difference is
// clip_enabled, which stays 1 even when something is announced.
TEST_P(Transitions, Zte)
{
    const TransitionRow &r = GetParam();
    PollFlags flags{r.ready_before, 1};
    auto effects = list(tessard::zte_transitions(fields(r.srv_status, r.sim_state), flags));
    EXPECT_EQ(effects, r.effects);
    EXPECT_EQ(flags.umts_ready, r.ready_after);
    EXPECT_EQ(flags.clip_enabled, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, Transitions, ::testing::ValuesIn(transition_rows),
                         [](const auto &row) { return std::string(row.param.name); });

// Carries its own expected clip_enabled, since here the flag is cleared by one kind of effect
// only.
struct SysmodeRow {
    const char *name;
    const char *answer;
    int ready_before;
    std::vector<PollEffect> effects;
    int ready_after;
    int clip_after;
};

// clip_enabled is cleared only when ready is announced. The no-service and error effects do not
// depend on the flag: they also come while it is already 0, unlike ready, which is quiet when
// repeated. "NO SERVICE" is looked for first, so an answer that holds both texts gives
// state_no_service.
const SysmodeRow sysmode_rows[] = {
    {"ready", "$SYSMODE:WCDMA", 0, {PollEffect::announce_ready}, 1, 0},
    {"ready_again_is_quiet", "$SYSMODE:WCDMA", 1, {}, 1, 1},
    // Writing 0 or 2 ends the ready state, so that a later ready answer
    // writes 1 again.
    {"no_service_writes_0_clears_flag", "$SYSMODE:NO SERVICE", 1,
     {PollEffect::state_no_service}, 0, 1},
    {"no_service_while_down", "$SYSMODE:NO SERVICE", 0, {PollEffect::state_no_service}, 0, 1},
    {"error_writes_2", "$SYSMODE:ERROR", 0, {PollEffect::state_error}, 0, 1},
    {"error_while_ready_clears_flag", "$SYSMODE:ERROR", 1, {PollEffect::state_error}, 0, 1},
    {"no_service_beats_error", "NO SERVICE ERROR", 0, {PollEffect::state_no_service}, 0, 1},
};

class Sysmode : public ::testing::TestWithParam<SysmodeRow> {};

TEST_P(Sysmode, Transitions)
{
    const SysmodeRow &r = GetParam();
    PollFlags flags{r.ready_before, 1};
    EXPECT_EQ(list(tessard::sysmode_transitions(r.answer, flags)), r.effects);
    EXPECT_EQ(flags.umts_ready, r.ready_after);
    EXPECT_EQ(flags.clip_enabled, r.clip_after);
}

INSTANTIATE_TEST_SUITE_P(Rows, Sysmode, ::testing::ValuesIn(sysmode_rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ServiceEvent, BytesOfTheMessage)
{
    ats_sysinfo f{2, 3, 1, 5, 1, 0, 4, 0};
    ats_event_msg ev;
    // The fill makes every byte that service_event leaves unwritten show up as 0xee in the checks
    // below.
    std::memset(&ev, 0xee, sizeof ev);
    tessard::service_event(f, ev);
    EXPECT_EQ(ev.mtype, 8);
    // Message bytes 4 to 12 are data bytes 0 to 8.
    const unsigned char expect[9] = {0, 0, 2, 3, 1, 5, 1, 0, 5};
    EXPECT_EQ(std::memcmp(ev.data, expect, sizeof expect), 0);
    // The rest of the data area must be cleared too, not only the nine bytes in use.
    for (size_t i = sizeof expect; i < sizeof ev.data; ++i)
        ASSERT_EQ(ev.data[i], 0) << i;
}

// With srv_domain 2, a srv_status of 2 goes out as 1. The domain byte itself stays 2.
TEST(ServiceEvent, PacketOnlyServiceIsOne)
{
    ats_sysinfo f{2, 2, 0, 5, 1, 0, 4, 0};
    ats_event_msg ev;
    tessard::service_event(f, ev);
    EXPECT_EQ(ev.data[2], 1);
    EXPECT_EQ(ev.data[3], 2);
}

TEST(ServiceEvent, LowByteOfWideFields)
{
    // The fields are 32 bits wide and each gets one message byte: 0x102 goes out as 0x02 and 0x10f
    // as 0x0f, while 255 still fits.
    ats_sysinfo f{0x102, 0, 0, 0x10f, 255, 0, 0, 0};
    ats_event_msg ev;
    tessard::service_event(f, ev);
    EXPECT_EQ(ev.data[2], 2);
    EXPECT_EQ(ev.data[5], 0x0f);
    EXPECT_EQ(ev.data[6], 255);
}

}  // namespace
