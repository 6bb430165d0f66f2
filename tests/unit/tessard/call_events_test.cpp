// Call and SIM reports: each parser with missing and extra fields, and the event bytes exactly.
#include "tessard/state/call_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tessard/core/at_tables.h"

namespace {

using bytes = std::vector<std::pair<int, unsigned>>;  // documented offset, value

// One report line with the event it must become. Since only the non-zero bytes are listed, a stray
// value at any other offset fails the comparison.
struct event_row {
    const char *name;
    int32_t id;
    const char *line;
    long type;
    bytes set;           // every non-zero byte of the event, by documented offset
    const char *number;  // the number text and its offset, if any
    // Counted like the offsets in set; not used when number is null.
    int number_at;
};

// Builds the complete expected data: zeros first, then the listed bytes, then the number text.
// Documented offsets run 4 ahead of the data array, so offset 6 lands in data[2]. The number is
// copied without its terminator, because the zeros already there end it.
std::vector<unsigned char> expected_payload(const event_row &r)
{
    std::vector<unsigned char> data(ATS_EVENT_TEXT_SIZE, 0);
    for (auto [offset, value] : r.set)
        data[offset - 4] = static_cast<unsigned char>(value);
    if (r.number != nullptr)
        std::memcpy(&data[r.number_at - 4], r.number, std::strlen(r.number));
    return data;
}

// Lists the bytes of a call-end event. The event order differs from the line order:
// "^CEND:1,25,104,16" carries id, duration, end status and cause, and puts 104 at offset 7, the
// duration in the four bytes from 8, and 16 at 15.
bytes cend_bytes(unsigned call_id, unsigned end_status, uint32_t duration, unsigned cause)
{
    bytes b = {{4, 1}, {6, call_id}, {7, end_status}, {15, cause}};
    unsigned char d[4];
    std::memcpy(d, &duration, 4);  // host byte order
    // Zero bytes can be left out because the payload starts as zeros. On a little-endian host
    // 4000000000 is 00 28 6b ee, so only offsets 9 to 11 are added.
    for (int i = 0; i < 4; ++i) {
        if (d[i] != 0)
            b.push_back({8 + i, d[i]});
    }
    return b;
}

// Fields that are missing or not numeric read as 0 and surplus ones are dropped. One-byte fields
// keep the low 8 bits: 300 is 256 + 44 and gives 44, and -1 gives 255. Quoted numbers are cut to
// 31 characters, which with the terminator fill the 32 bytes between offsets 6 and 38 of the CCWA
// event.
const event_row sent_rows[] = {
    {"ring", ATS_REP_RING, "RING", ATS_EVT_RING, {{4, 1}}, nullptr, 0},
    {"conn", ATS_REP_CONN, "^CONN:1,0", ATS_EVT_CONN, {{4, 1}, {6, 1}}, nullptr, 0},
    {"conn extra fields dropped", ATS_REP_CONN, "^CONN:2,3,9,9", ATS_EVT_CONN,
     {{4, 1}, {6, 2}, {7, 3}}, nullptr, 0},
    {"orig", ATS_REP_ORIG, "^ORIG:1,0", ATS_EVT_ORIG, {{4, 1}, {6, 1}}, nullptr, 0},
    {"conf byte 7 stays 0", ATS_REP_CONF, "^CONF:1,7", ATS_EVT_CONF, {{4, 1}, {6, 1}}, nullptr, 0},
    {"cend", ATS_REP_CEND, "^CEND:1,25,104,16", ATS_EVT_CEND, cend_bytes(1, 104, 25, 16), nullptr,
     0},
    {"cend long call", ATS_REP_CEND, "^CEND:3,4000000000,104,16", ATS_EVT_CEND,
     cend_bytes(3, 104, 4000000000u, 16), nullptr, 0},
    {"cend call id only", ATS_REP_CEND, "^CEND:1", ATS_EVT_CEND, {{4, 1}, {6, 1}}, nullptr, 0},
    {"simst", ATS_REP_SIMST, "^SIMST:1,0", ATS_EVT_SIMST, {{4, 1}, {6, 1}}, nullptr, 0},
    {"simst blanks", ATS_REP_SIMST, "^SIMST: 255 , 1", ATS_EVT_SIMST, {{4, 1}, {6, 255}, {7, 1}},
     nullptr, 0},
    {"cssi", ATS_REP_CSSI, "+CSSI: 5", ATS_EVT_CSSI, {{4, 1}, {6, 5}}, nullptr, 0},
    {"cssu the number not the character", ATS_REP_CSSU, "+CSSU: 2", ATS_EVT_CSSU, {{4, 1}, {6, 2}},
     nullptr, 0},
    {"low 8 bits", ATS_REP_CSSU, "+CSSU: 300", ATS_EVT_CSSU, {{4, 1}, {6, 44}}, nullptr, 0},
    {"negative", ATS_REP_CSSI, "+CSSI: -1", ATS_EVT_CSSI, {{4, 1}, {6, 255}}, nullptr, 0},
    {"not a number", ATS_REP_CSSI, "+CSSI: x", ATS_EVT_CSSI, {{4, 1}}, nullptr, 0},
    {"clip", ATS_REP_CLIP, "+CLIP: \"13800138000\",129,,,,0", ATS_EVT_CLIP, {{4, 1}, {6, 129}},
     "13800138000", 8},
    {"clip withheld", ATS_REP_CLIP, "+CLIP: \"\",128,,,,1", ATS_EVT_CLIP,
     {{4, 1}, {6, 128}, {7, 1}}, nullptr, 0},
    {"clip number cut to 31", ATS_REP_CLIP, "+CLIP: \"1234567890123456789012345678901234567890\",145",
     ATS_EVT_CLIP, {{4, 1}, {6, 145}}, "1234567890123456789012345678901", 8},
    {"ccwa", ATS_REP_CCWA, "+CCWA: \"10086\",129,1", ATS_EVT_CCWA, {{4, 1}, {38, 129}, {39, 1}},
     "10086", 6},
    {"ccwa number only", ATS_REP_CCWA, "+CCWA: \"10086\"", ATS_EVT_CCWA, {{4, 1}}, "10086", 6},
};

TEST(CallEvents, SentEventsByteForByte)
{
    for (const event_row &r : sent_rows) {
        ats_event_msg ev;
        // The filler proves that build_call_event sets the whole event itself: a byte it left
        // alone would read 0x5a where 0 is expected.
        std::memset(&ev, 0x5a, sizeof ev);
        ASSERT_TRUE(tessard::build_call_event(r.line, r.id, ev)) << r.name;
        EXPECT_EQ(ev.mtype, r.type) << r.name;
        const std::vector<unsigned char> want = expected_payload(r);
        const std::vector<unsigned char> got(ev.data, ev.data + ATS_EVENT_TEXT_SIZE);
        EXPECT_EQ(got, want) << r.name;
    }
}

// A refused line must also leave the data all zero. The id, not the text, selects the parser, so a
// good "^CONN:1,0" under the unknown id 99 is refused.
TEST(CallEvents, LinesWithoutFieldsSendNothing)
{
    struct row {
        int32_t id;
        const char *line;
    };
    const row rows[] = {
        {ATS_REP_CONN, "^CONN"},
        {ATS_REP_CONN, "^CONN:"},
        {ATS_REP_CONN, "^CONN:   "},
        {ATS_REP_CEND, "^CEND"},
        {ATS_REP_CLIP, "+CLIP: \"123"},   // unterminated quote
        {ATS_REP_CCWA, "+CCWA"},
        {ATS_REP_SIMST, "SIMST:1,0"},     // the prefix is missing
        {ATS_REP_BOOT, "^BOOT:1,0"},      // not a call report
        {ATS_REP_CONNECT, "CONNECT 7200"},
        {ATS_REP_RSSI, "^RSSI:15"},
        {ATS_REP_NONE, "+UNKNOWN: 1"},
        {99, "^CONN:1,0"},
    };
    for (const row &r : rows) {
        // Not cleared here on purpose: the zeros checked below may not depend on the caller.
        ats_event_msg ev;
        EXPECT_FALSE(tessard::build_call_event(r.line, r.id, ev)) << r.line;
        for (unsigned char b : ev.data)
            ASSERT_EQ(b, 0) << r.line;
    }
    ats_event_msg ev;
    // RING needs no fields, so here the null line alone is the reason for the refusal.
    EXPECT_FALSE(tessard::build_call_event(nullptr, ATS_REP_RING, ev));
}

}  // namespace
