// The final-result and report look-ups: every row through its table, the order rules and the 2047-character window.
#include <gtest/gtest.h>

#include <string>

#include "tessard/core/at_tables.h"

namespace {

TEST(FinalResult, EveryRowMapsToItsStatus)
{
    for (const ats_final_row &row : ats_final_results) {
        int32_t code = -1;
        const std::string line = std::string("\t") + row.text + ": 3";
        ASSERT_TRUE(ats_match_final_result(line.c_str(), &code)) << row.text;
        // "ERROR" occurs in the CME and CMS lines too; their own rows come first.
        EXPECT_EQ(code, row.status) << row.text;
    }
}

TEST(FinalResult, LinesWithoutAResultAreNotOne)
{
    const char *lines[] = {"+CSQ: 20,99", "RING", "ok", ""};
    for (const char *line : lines) {
        int32_t code = -1;
        EXPECT_FALSE(ats_match_final_result(line, &code)) << line;
    }
}

TEST(FinalResult, LooksAtTheFirst2047CharactersOnly)
{
    std::string line(2047, 'x');
    int32_t code = 0;
    EXPECT_FALSE(ats_match_final_result((line + "OK").c_str(), &code));
    line[2045] = 'O';
    line[2046] = 'K';
    EXPECT_TRUE(ats_match_final_result(line.c_str(), &code));
}

TEST(Report, EveryPrefixFindsItsRow)
{
    for (const ats_report_row &row : ats_report_table) {
        int32_t id = -2;
        const std::string line = std::string(row.prefix) + ": 1";
        EXPECT_TRUE(ats_match_report(line.c_str(), &id)) << row.prefix;
        EXPECT_EQ(id, row.id) << row.prefix;
        EXPECT_STREQ(ats_report_prefix(row.id), row.prefix);
    }
    EXPECT_EQ(ats_report_prefix(24), nullptr);
}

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
        EXPECT_EQ(id, r.id) << r.line;
    }
}

} // namespace
