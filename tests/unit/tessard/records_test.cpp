// The queue record layouts: documented offsets on every platform, sizes on the gateway.
#include <gtest/gtest.h>

#include <cstring>

#include "tessard/core/at_records.h"
#include "tessard/core/at_stream.h"

namespace {

// Documented offset N of a queue message is N - 4 after the message type.
std::size_t doc(std::size_t n)
{
    // With a 4-byte long the result is n itself; with an 8-byte long documented offset 32 becomes
    // 36.
    return sizeof(long) + n - 4;
}

TEST(Records, CommandFieldsSitAtTheirDocumentedOffsets)
{
    struct row {
        std::size_t offset;
        std::size_t documented;
    };
    // Command text and response status both start at 32, because request and response are two
    // views of the same bytes. The distances fix the field lengths as well: the response match
    // runs from 36 to 136, which is 100 bytes.
    const row rows[] = {
        {offsetof(ats_cmd_msg, pid), 4},         {offsetof(ats_cmd_msg, req_type), 8},
        {offsetof(ats_cmd_msg, query_index), 12}, {offsetof(ats_cmd_msg, reserved), 16},
        {offsetof(ats_cmd_msg, seq), 20},         {offsetof(ats_cmd_msg, file_mode), 24},
        {offsetof(ats_cmd_msg, timeout), 28},     {offsetof(ats_cmd_msg, req.cmd), 32},
        {offsetof(ats_cmd_msg, req.match), 544},  {offsetof(ats_cmd_msg, rsp.status), 32},
        {offsetof(ats_cmd_msg, rsp.match), 36},   {offsetof(ats_cmd_msg, rsp.text), 136},
        {offsetof(ats_cmd_msg, rsp.trailer), 2188},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.offset, doc(r.documented)) << "documented offset " << r.documented;
}

TEST(Records, ResponseViewIs2160BytesFromOffset32)
{
    EXPECT_EQ(sizeof(ats_rsp_body), 2160u);
    EXPECT_EQ(offsetof(ats_cmd_msg, rsp) + sizeof(ats_rsp_body), doc(2192));
    // The message without its type field: 2192 less the 4 bytes of a 32-bit long.
    EXPECT_EQ(ATS_CMD_MSG_TEXT_SIZE, 2188u);
}

TEST(Records, GatewaySizesHoldWhereLongIs4Bytes)
{
    if (sizeof(long) != 4)
        GTEST_SKIP() << "the 2192/256-byte sizes are those of a 32-bit target";
    EXPECT_EQ(sizeof(ats_cmd_msg), 2192u);
    EXPECT_EQ(sizeof(ats_event_msg), 256u);
    // The 2048-byte buffer and two 4-byte pointers.
    EXPECT_EQ(sizeof(ats_report_stream), 2056u);
}

TEST(Records, EventByteNIsDataNMinus4)
{
    ats_event_msg ev;
    std::memset(&ev, 0, sizeof ev);
    // Documented byte 6 is data[2], because the data starts at documented offset 4.
    ev.data[6 - 4] = 1;
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(&ev);
    EXPECT_EQ(raw[doc(6)], 1);
    EXPECT_EQ(offsetof(ats_event_msg, data), doc(4));
}

// Filling in a response destroys the command text, so whatever is still needed from the request
// must be read first. Here the status covers "ABCD" and the match starts at "E".
TEST(Records, ResponseViewOverlaysTheCommandText)
{
    ats_cmd_msg msg;
    std::memset(&msg, 0, sizeof msg);
    std::strcpy(msg.req.cmd, "ABCDEFGH");
    // Bytes 4.. of the command text are the first bytes of the match copy.
    EXPECT_STREQ(msg.rsp.match, "EFGH");
}

} // namespace
