// tessctl's decoding: voice events by name and field, query replies, state files, terminal-safe text.
#include "tools/tessctl/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Builds an event from documented offsets, which start at 4 because offset N lives in data[N - 4]:
// the pair {7, 104} lands in data[3]. An offset below 4 would write before the array. `number` is
// optional text placed from offset `number_at` on.
ats_event_msg event(long type, std::initializer_list<std::pair<int, unsigned char>> bytes,
                    const char *number = nullptr, int number_at = 0)
{
    ats_event_msg ev;
    // Zeroing comes first, so bytes a test doesn't name decode as 0, and a number copied without
    // its terminator still ends at a zero byte.
    std::memset(&ev, 0, sizeof ev);
    ev.mtype = type;
    for (auto [offset, value] : bytes)
        ev.data[offset - 4] = value;
    if (number != nullptr)
        std::memcpy(ev.data + number_at - 4, number, std::strlen(number));
    return ev;
}

TEST(TessctlEvents, EveryTypeByNameAndField)
{
    // The duration takes four bytes, which the one-byte pairs can't express in a single entry, so
    // it is copied in afterwards at data + 4, documented offset 8, in the host's byte order.
    ats_event_msg cend = event(ATS_EVT_CEND, {{4, 1}, {6, 1}, {7, 104}, {15, 16}});
    const uint32_t duration = 25;
    std::memcpy(cend.data + 4, &duration, 4);
    // Each pair holds an event and the exact line expected for it. The ccwa row also pins the
    // layout behind the number: the text starts at 6, type sits at 38 and class at 39. Type 77 has
    // no row in the decoder's table and falls back to hex, and the last row checks that an escape
    // byte inside a number is printed as text.
    const std::pair<ats_event_msg, const char *> rows[] = {
        {event(ATS_EVT_CMD_RESULT, {{4, 1}, {5, 1}}), "command-result ok=1"},
        {event(ATS_EVT_RING, {{4, 1}}), "ring"},
        {event(ATS_EVT_CLIP, {{4, 1}, {6, 129}}, "13800138000", 8),
         "clip number=13800138000 call_type=129 cli_validity=0"},
        {event(ATS_EVT_ORIG, {{4, 1}, {6, 1}, {7, 2}}), "orig call_id=1 call_type=2"},
        {event(ATS_EVT_CONF, {{4, 1}, {6, 1}}), "conf call_id=1"},
        {event(ATS_EVT_CONN, {{4, 1}, {6, 1}}), "conn call_id=1 call_type=0"},
        {cend, "cend call_id=1 end_status=104 duration=25 cc_cause=16"},
        {event(ATS_EVT_SERVICE_STATE, {{6, 2}, {7, 3}, {9, 5}, {10, 1}, {12, 5}}),
         "service srv_status=2 srv_domain=3 roam_status=0 sys_mode=5 sim_state=1 lock_state=0"},
        {event(ATS_EVT_SIMST, {{4, 1}, {6, 255}, {7, 1}}), "simst sim_state=255 lock_state=1"},
        {event(ATS_EVT_CCWA, {{4, 1}, {38, 129}, {39, 1}}, "10086", 6),
         "ccwa number=10086 type=129 class=1"},
        {event(ATS_EVT_CSSI, {{4, 1}, {6, 5}}), "cssi code1=5"},
        {event(ATS_EVT_CSSU, {{4, 1}, {6, 2}}), "cssu code2=2"},
        {event(ATS_EVT_CARD_STATE, {{4, 1}, {6, 1}}), "card-state up=1"},
        {event(77, {{4, 1}, {15, 0xab}}), "event type=77 bytes=0100000000000000000000ab"},
        {event(ATS_EVT_CLIP, {{4, 1}}, "12\x1b[2J", 8),
         "clip number=12\\x1b[2J call_type=0 cli_validity=0"},
    };
    for (const auto &[ev, text] : rows)
        EXPECT_EQ(tessctl::describe_event(ev), text);
}

ats_rsp_body reply(int32_t status, const char *text)
{
    ats_rsp_body r;
    std::memset(&r, 0, sizeof r);
    r.status = status;
    // `text` has to fit r.text together with its terminator, as strcpy checks no length.
    std::strcpy(r.text, text);
    return r;
}

TEST(TessctlQuery, KindsDecoded)
{
    struct row {
        int32_t kind;
        ats_rsp_body rsp;
        const char *text;
    };
    // Status decides only for kinds 0 and below 0 or above 14. Kind 3 reports none because its
    // text is empty, kind 4 is in range but has no label, and 15 is the first kind past the range.
    const row rows[] = {
        {0, reply(ATS_RSP_OK, "SM,1;SM,2;"), "new short messages: SM 1; SM 2;\n"},
        {0, reply(ATS_RSP_ERROR, ""), "new short messages: none\n"},
        {2, reply(ATS_RSP_OK, "^RSSI:4"), "signal level: 4 of 5\n"},
        {3, reply(0, ""), "SIM message storage full report: none\n"},
        {5, reply(ATS_RSP_OK, "^SRVST:2"), "service state report: ^SRVST:2\n"},
        {9, reply(ATS_RSP_OK, "^SYSINFO:2,3,0,5,1,,4"),
         "last status poll answer: ^SYSINFO:2,3,0,5,1,,4\n"
         "  srv_status=2 srv_domain=3 roam_status=0 sys_mode=5 sim_state=1 lock_state= "
         "sys_submode=4\n"},
        {4, reply(0, ""), "nothing is stored for kind 4\n"},
        {15, reply(1, ""), "no such report kind (status 1)\n"},
        {-1, reply(1, ""), "no such report kind (status 1)\n"},
    };
    // The kind is streamed out so that a failure tells which row broke; the text tells the two
    // rows of kind 0 apart.
    for (const row &r : rows)
        EXPECT_EQ(tessctl::describe_query(r.kind, r.rsp), r.text) << r.kind;
}

TEST(TessctlFiles, FieldsAndStates)
{
    const char *flow = "CurrentUpstreamRate=1.5Kbps\nCurrentDownstreamRate=3.0Mbps\nUpLoadData=512B\n"
                       "DownLoadData=4.0GB\n";
    EXPECT_EQ(tessctl::field_of(flow, "UpLoadData"), "512B");
    EXPECT_EQ(tessctl::field_of(flow, "DownLoadData"), "4.0GB");
    // Keys are case-sensitive and must match up to the separator, so this near miss of UpLoadData
    // finds nothing.
    EXPECT_EQ(tessctl::field_of(flow, "Upload"), "");
    EXPECT_EQ(tessctl::field_of("Vendor:Qelmar Technologies\nProduct:E1750\n", "Product", ':'),
              "E1750");
    // A value made only of blanks and a carriage return is trimmed to nothing, the same result as
    // a missing key.
    EXPECT_EQ(tessctl::field_of("BoardNum=  \r\n", "BoardNum"), "");
    EXPECT_EQ(tessctl::first_line("1\n"), "1");
    EXPECT_EQ(tessctl::card_state_text("1"), "set up");
    EXPECT_EQ(tessctl::card_state_text(""), "unknown (no state file)");
    EXPECT_EQ(tessctl::service_state_text("0"), "no service or SIM down");
    EXPECT_EQ(tessctl::service_state_text("7"), "unknown (7)");
    EXPECT_EQ(tessctl::status_name(2), "OK");
    // 9 is the last status with a name; 10 and -1 lie just outside the table and come back as
    // plain numbers.
    EXPECT_EQ(tessctl::status_name(9), "TOO_MANY_PARAMS");
    EXPECT_EQ(tessctl::status_name(10), "10");
    EXPECT_EQ(tessctl::status_name(-1), "-1");
    EXPECT_EQ(tessctl::printable("a\\b\x7f\xff"), "a\\x5cb\\x7f\\xff");
}

}  // namespace
