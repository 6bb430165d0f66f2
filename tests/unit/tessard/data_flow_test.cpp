// Data-flow statistics: the hex fields, the fixed positions, the units and the state file.
#include "tessard/state/data_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/temp_root.h"

namespace {

using tessard::ats_hex_to_u32;
using tessard::decode_dataflow;
using tessard::format_dataflow;

TEST(HexField, Table)
{
    struct row {
        const char *text;
        uint32_t value;
    };
    // One character that is no hex digit makes the whole field 0; the digits before it are not
    // used, so "1 2" gives 0 and not 1. Leading zeros do not count towards the length: 19 zeros
    // and a 1 still give 1, while 17 digits that start with 1 give 0.
    const row rows[] = {
        {"", 0},
        {"0", 0},
        {"00000000", 0},
        {"000003FF", 0x3ff},
        {"000003ff", 0x3ff},
        {"00000400", 0x400},
        {"aBcDeF01", 0xabcdef01},
        {"FFFFFFFF", 0xffffffff},
        {"0000G000", 0},            // a letter that is no hex digit
        {"1 2", 0},                 // blanks are not digits either
        {"-1", 0},
        {"0x10", 0},
        {"00000000000000000001", 1},  // 20 characters, one digit after the zeros
        {"12345678123456789", 0},     // 17 digits
    };
    for (const row &r : rows)
        EXPECT_EQ(ats_hex_to_u32(r.text), r.value) << '"' << r.text << '"';
}

// A report line from its seven fields, the way the card pads them.
std::string report(const char *conn, const char *up, const char *down, const char *sent,
                   const char *recv, const char *nup, const char *ndown)
{
    // The fields are joined as given, without padding, so a caller that passes short ones shifts
    // all later fields.
    return std::string("^DSFLOWRPT:") + conn + "," + up + "," + down + "," + sent + "," + recv +
           "," + nup + "," + ndown;
}

// The received volume has 16 digits and is decoded as two halves: 00000001 is the high one and
// 40000000 the low one. Together they are 4 GB + 1 GB, which the file test below expects as 5.0GB.
const std::string full = report("0000001E", "00000400", "00100000", "0000000000000200",
                                "0000000140000000", "0001F400", "0003E800");

TEST(DataFlowDecode, FieldsAtTheirPositions)
{
    // The decoder goes by position, so the length is checked first: 11 characters of prefix, 72
    // digits and 6 commas make 89. The fields start at 11, 20, 29, 38, 55, 72 and 81.
    ASSERT_EQ(full.size(), 89u);
    const ats_dataflow_stats s = decode_dataflow(full);
    EXPECT_EQ(s.conn_time, 0x1eu);
    EXPECT_EQ(s.up_rate, 0x400u);
    EXPECT_EQ(s.down_rate, 0x100000u);
    EXPECT_EQ(s.sent_high, 0u);
    EXPECT_EQ(s.sent_low, 0x200u);
    EXPECT_EQ(s.recv_high, 1u);
    EXPECT_EQ(s.recv_low, 0x40000000u);
    EXPECT_EQ(s.neg_up_rate, 0x1f400u);
    EXPECT_EQ(s.neg_down_rate, 0x3e800u);
}

TEST(DataFlowDecode, ShortAndMalformedLines)
{
    // Cut inside the received volume: that volume and everything after it read 0.
    ats_dataflow_stats s = decode_dataflow(full.substr(0, 60));
    // The received volume starts at position 55, so 60 characters leave five of its digits. The
    // sent volume ends before that and keeps its value.
    EXPECT_EQ(s.sent_low, 0x200u);
    EXPECT_EQ(s.recv_high, 0u);
    EXPECT_EQ(s.recv_low, 0u);
    EXPECT_EQ(s.neg_up_rate, 0u);
    EXPECT_EQ(s.neg_down_rate, 0u);
    // Cut inside the upstream rate: the characters there are its digits.
    s = decode_dataflow("^DSFLOWRPT:0000001E,000004");
    EXPECT_EQ(s.conn_time, 0x1eu);
    // Six of the eight digits are there, "000004", and they are read as they stand: 4, not 0x400.
    EXPECT_EQ(s.up_rate, 0x4u);
    EXPECT_EQ(s.down_rate, 0u);
    // A bare prefix and an empty line.
    s = decode_dataflow("^DSFLOWRPT");
    EXPECT_EQ(s.conn_time, 0u);
    s = decode_dataflow("");
    EXPECT_EQ(s.up_rate, 0u);
    // A G in a rate, and lower-case digits.
    s = decode_dataflow(report("0000001e", "0000G400", "000fffff", "000000000000abcd", "0", "0", "0"));
    EXPECT_EQ(s.conn_time, 0x1eu);
    // The G spoils its own field alone; the rates and volumes around it are still read.
    EXPECT_EQ(s.up_rate, 0u);
    EXPECT_EQ(s.down_rate, 0xfffffu);
    EXPECT_EQ(s.sent_low, 0xabcdu);
    // Fields out of place: the positions decide, not the commas.
    s = decode_dataflow("^DSFLOWRPT:1E,400,100000,200,200,1,1");
    // The upstream rate is read from positions 20 to 27, which hold "0000,200" here. The comma is
    // no hex digit, so the field is 0 although the line names 400.
    EXPECT_EQ(s.up_rate, 0u);
}

ats_dataflow_stats rates_and_volumes(uint32_t up, uint32_t down, uint32_t sh, uint32_t sl,
                                     uint32_t rh, uint32_t rl)
{
    // Zeroing first gives the connection time and the negotiated rates, which have no parameter
    // here, a defined value.
    ats_dataflow_stats s = {};
    s.up_rate = up;
    s.down_rate = down;
    s.sent_high = sh;
    s.sent_low = sl;
    s.recv_high = rh;
    s.recv_low = rl;
    return s;
}

TEST(DataFlowFormat, RatesAndVolumesTable)
{
    struct row {
        ats_dataflow_stats stats;
        const char *text;
    };
    // The unit is chosen from the exact value and rounding comes after: 0xfffff is one below 1 M,
    // so it stays in Kbps and prints as 1024.0. Rates stop at Mbps, hence 4096.0Mbps for
    // 0xffffffff, while volumes go on to GB. Each step of a high half is worth 4 GB.
    const row rows[] = {
        {rates_and_volumes(0, 0, 0, 0, 0, 0),
         "CurrentUpstreamRate=0bps\nCurrentDownstreamRate=0bps\nUpLoadData=0B\nDownLoadData=0B\n"},
        {rates_and_volumes(0x3ff, 0x400, 0, 0x200, 0, 0x3ff),
         "CurrentUpstreamRate=1023bps\nCurrentDownstreamRate=1.0Kbps\nUpLoadData=512B\n"
         "DownLoadData=1023B\n"},
        {rates_and_volumes(0x100000, 0xfffff, 0, 0x40000000, 1, 0),
         "CurrentUpstreamRate=1.0Mbps\nCurrentDownstreamRate=1024.0Kbps\nUpLoadData=1.0GB\n"
         "DownLoadData=4.0GB\n"},
        {rates_and_volumes(1536, 0xffffffff, 0, 0x400, 0, 0x100000),
         "CurrentUpstreamRate=1.5Kbps\nCurrentDownstreamRate=4096.0Mbps\nUpLoadData=1.0KB\n"
         "DownLoadData=1.0MB\n"},
        {rates_and_volumes(0, 0, 0, 0x3fffffff, 0, 0xffffffff),
         "CurrentUpstreamRate=0bps\nCurrentDownstreamRate=0bps\nUpLoadData=1024.0MB\n"
         "DownLoadData=4.0GB\n"},
        // Single precision, not double: 79.3 and 7.3 in double arithmetic.
        {rates_and_volumes(0x04f40002, 0, 1, 0xd00000fe, 0, 0),
         "CurrentUpstreamRate=79.2Mbps\nCurrentDownstreamRate=0bps\nUpLoadData=7.2GB\n"
         "DownLoadData=0B\n"},
        // A high half of 2^30 and more does not wrap around.
        {rates_and_volumes(0, 0, 0x40000000, 0, 0xffffffff, 0),
         "CurrentUpstreamRate=0bps\nCurrentDownstreamRate=0bps\nUpLoadData=4294967296.0GB\n"
         "DownLoadData=17179869184.0GB\n"},
    };
    // In the single-precision row, 0x04f40002 bits are 79.25 M and 2 more. A float has no room for
    // the 2, and exactly 79.25 prints as 79.2; a double keeps it and would print 79.3.
    for (const row &r : rows)
        EXPECT_EQ(format_dataflow(r.stats), r.text);
}

class DataFlowFile : public TempRoot {
protected:
    std::string file() const { return path("/var/at/datastatics"); }
};

TEST_F(DataFlowFile, ReportReplacesTheFileWhole)
{
    // The reset text says Bps where a report gives bps, so the two zero states differ and must be
    // compared separately.
    ats_reset_dataflow_file();
    EXPECT_EQ(read("/var/at/datastatics"), "CurrentUpstreamRate=0Bps\nCurrentDownstreamRate=0Bps\n"
                                 "UpLoadData=0B\nDownLoadData=0B\n");
    ats_update_dataflow(full.c_str());
    EXPECT_EQ(read("/var/at/datastatics"), "CurrentUpstreamRate=1.0Kbps\nCurrentDownstreamRate=1.0Mbps\n"
                                 "UpLoadData=512B\nDownLoadData=5.0GB\n");
    // The negotiated rates do not appear in the file, so the stored statistics are checked as
    // well. The update both keeps the decoded report and writes the text.
    EXPECT_EQ(g_dataflow_stats.neg_down_rate, 0x3e800u);
    // The text goes through a temporary file beside the real one, which must be gone once the
    // update is done.
    EXPECT_FALSE(exists("/var/at/datastatics.tmp"));
    struct stat st;
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    // 0044 is the read bit for group and for others; both must be set.
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "other programs read it";
    // A shorter report leaves nothing of the longer one behind.
    ats_update_dataflow("^DSFLOWRPT:");
    EXPECT_EQ(read("/var/at/datastatics"), "CurrentUpstreamRate=0bps\nCurrentDownstreamRate=0bps\n"
                                 "UpLoadData=0B\nDownLoadData=0B\n");
}

TEST_F(DataFlowFile, MissingDirectoryLeavesNothing)
{
    // rmdir removes an empty directory only, so this has to come before anything is written there.
    ASSERT_EQ(rmdir(path("/var/at").c_str()), 0);
    ats_update_dataflow(full.c_str());
    EXPECT_FALSE(exists("/var/at"));
    // A null line must be survived; the test asks for nothing more than a return.
    ats_update_dataflow(nullptr);
}

TEST_F(DataFlowFile, LeftOverTempLinkIsReplacedNotFollowed)
{
    ats_reset_dataflow_file();
    write("/victim", "keep");
    // The link is planted after the reset, so the next update is the one that finds it. Opening
    // the temporary name without replacing the link would write the statistics into /victim.
    ASSERT_EQ(symlink(path("/victim").c_str(), (file() + ".tmp").c_str()), 0);
    ats_update_dataflow(full.c_str());
    EXPECT_EQ(read("/victim"), "keep");
    // The first 27 characters are the whole first line without its newline, enough to show that
    // the new report reached the real file.
    EXPECT_EQ(read("/var/at/datastatics").substr(0, 27), "CurrentUpstreamRate=1.0Kbps");
}

}  // namespace
