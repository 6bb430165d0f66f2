// The final-result and report look-ups: every row through its table, the order rules and the 2047-character window.
#include <gtest/gtest.h>

#include <string>

#include "tessard/core/at_tables.h"

namespace {

TEST(FinalResult, EveryRowMapsToItsStatus)
{
    for (const ats_final_row &row : ats_final_results) {
        int32_t code = -1;
        // The tab and blank in front must be skipped and the text behind the result ignored, for
        // every row of the table.
        const std::string line = std::string("\t ") + row.text + ": 3";
        ASSERT_TRUE(ats_match_final_result(line.c_str(), &code)) << row.text;
        EXPECT_EQ(code, row.status) << row.text;
    }
}

TEST(FinalResult, OnlyALineThatBeginsWithTheResultIsOne)
{
    struct row {
        const char *line;
        int32_t status; // -1: not a final result
    };
    // The result must stand at the start of the line, after blanks or tabs, and in capitals.
    // "TOKEN", "BOOKER" and "BROKERAGE" all contain OK, and "^MODE:5,ERRORS" contains ERROR, but
    // they are data. "NO CARRIER OK" gives 6 because the text at the start decides.
    const row rows[] = {
        {"OK", 2},
        {"  OK", 2},
        {"\tERROR", 5},
        {"+CME ERROR: 10", 3},
        {"+CME ERROR: SIM not inserted", 3},
        {"+CMS ERROR: 322", 4},
        {"ERROR", 5},
        {"NO CARRIER", 6},
        {"NO ANSWER", 7},
        {"COMMAND NOT SUPPORT", 8},
        {"TOO MANY PARAMETERS", 9},
        {"NO CARRIER OK", 6},
        // Reports and data lines that hold a result text further on.
        {"+CUSD: 0,\"TOKEN\",15", -1},
        {"+CLIP: \"5551234\",129,,,\"BOOKER\",0", -1},
        {"^MODE:5,ERRORS", -1},
        {"^CEND:1,0,104,NO CARRIER", -1},
        {"Model: BROKERAGE", -1},
        {"x OK", -1},
        {"+CSQ: 20,99", -1},
        {"RING", -1},
        {"ok", -1},
        {"  ", -1},
        {"", -1},
    };
    for (const row &r : rows) {
        int32_t code = -1;
        const bool found = ats_match_final_result(r.line, &code);
        // Folds the return value and the code into one number, so a line that is no result
        // compares as -1 whatever was written to code.
        EXPECT_EQ(found ? code : -1, r.status) << r.line;
    }
}

TEST(FinalResult, LooksAtTheFirst2047CharactersOnly)
{
    // With 2045 blanks, OK takes characters 2046 and 2047, the last two inside the window. Two
    // more blanks move it to 2048 and 2049, where it is not seen.
    const std::string blanks(2045, ' ');
    int32_t code = 0;
    EXPECT_TRUE(ats_match_final_result((blanks + "OK").c_str(), &code));
    EXPECT_FALSE(ats_match_final_result((blanks + "  OK").c_str(), &code));
}

TEST(Report, EveryPrefixFindsItsRow)
{
    for (const ats_report_row &row : ats_report_table) {
        // No row has the id -2, so a look-up that returns true without writing the id is caught.
        int32_t id = -2;
        const std::string line = std::string(row.prefix) + ": 1";
        EXPECT_TRUE(ats_match_report(line.c_str(), &id)) << row.prefix;
        EXPECT_EQ(id, row.id) << row.prefix;
        EXPECT_STREQ(ats_report_prefix(row.id), row.prefix);
    }
    // The ids run from 0 to 23, so 24 is the first one without a prefix.
    EXPECT_EQ(ats_report_prefix(24), nullptr);
}

// The ids are written here as plain numbers. The test above compares the table with itself and
// would still pass if its rows were renumbered; this one would not.
TEST(Report, CardReportsGetTheirDocumentedIds)
{
    struct row {
        const char *line;
        int32_t id;
    };
    const row rows[] = {
        {"^BOOT:20237,0,0,0,6", 0},
        {"+CMTI: \"SM\",3", 1},
        {"+CMT: ,24", 2},
        {"+CDSI: \"SM\",4", 3},
        {"^SMMEMFULL:\"SM\"", 4},
        {"RING", 5},
        {"CONNECT", 6},
        {"+CLIP: \"0123456\",129,,,,0", 7},
        {"^SRVST:2", 8},
        {"^SIMST:1,0", 9},
        {"^MODE:5,4", 10},
        {"^RSSI:17", 11},
        {"^DSFLOWRPT:00000010,00000000,00000000,0000000000000000,0000000000000000,00000000,00000000", 12},
        {"+CREG: 1", 13},
        {"^CEND:1,12,104,16", 14},
        {"^CONN:1,0", 15},
        {"^CONF:1", 16},
        {"^ORIG:1,0", 17},
        {"^EARST:0,0", 18},
        {"+CCWA: \"0123456\",129,1", 19},
        {"+CSSI: 1", 20},
        {"+CSSU: 2", 21},
        {"+COLP: \"0123456\",129", 22},
        {"+CUSD: 0,\"Balance\",15", 23},
    };
    for (const row &r : rows) {
        int32_t id = -2;
        EXPECT_TRUE(ats_match_report(r.line, &id)) << r.line;
        EXPECT_EQ(id, r.id) << r.line;
    }
}

// These rows fix the order of the checks. A > anywhere makes the line a report without an id, even
// when a known prefix is present. Prefixes are then searched anywhere in the line, so "xxRINGxx"
// is RING, and "+CMTI" must not be taken for the shorter "+CMT". A + line that fits no row still
// counts as a report; other text does not.
TEST(Report, ClassifierRules)
{
    struct row {
        const char *line;
        bool report;
        int32_t id;
    };
    const row rows[] = {
        {"+CMTI: \"SM\",1", true, ATS_REP_CMTI}, // never "+CMT"
        {"+CMT: ,23", true, ATS_REP_CMT},
        {"> ", true, ATS_REP_NONE},               // the input prompt
        {"^RSSI:1 > 0", true, ATS_REP_NONE},      // a prompt character wins
        {"+FOO: 1", true, ATS_REP_NONE},          // a + line of no row
        {"^CONN:1,0", true, ATS_REP_CONN},        // not "CONNECT"
        {"CONNECT 115200", true, ATS_REP_CONNECT},
        {"xxRINGxx", true, ATS_REP_RING},
        {"Manufacturer: ACME", false, ATS_REP_NONE},
        {"0791132600", false, ATS_REP_NONE},
    };
    for (const row &r : rows) {
        int32_t id = -2;
        EXPECT_EQ(ats_match_report(r.line, &id), r.report) << r.line;
        // The id is checked for data lines as well: the look-up must set ATS_REP_NONE even when it
        // returns false.
        EXPECT_EQ(id, r.id) << r.line;
    }
}

} // namespace
