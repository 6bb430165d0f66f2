// parse_pin_ex on the answers of PIN queries and PIN entries, through the platform's line parser.
#include "tessard/state/pin.h"

#include "tessard/core/at_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Feeds parse_pin_ex a table of modem answers and checks the return value, the result and the text
// fields that come out. Mode 0 reads the answer to a PIN query and mode 1 the answer to a PIN
// entry. Each row becomes one test case, which starts from a zeroed status record with a marker in
// its result, so a field the parser left alone can be told from one it wrote. Two separate tests
// cover null pointers and answer text without a terminator.
struct Row {
    const char *name;
    int32_t status;  // ats_rsp_status of the answer
    const char *text;
    int mode;
    // Tells whether the answer could be used, not whether the card accepted it: entry_refused
    // returns 0 and carries the refusal as result 16.
    int ret;
    int32_t result;  // 12345: untouched
    const char *code, *times, *puk_times, *pin_times, *puk2_times, *pin2_times;
};

// Differs from the results the parser is expected to write in these rows, such as -2, -1, 10, 16
// and 310.
constexpr int32_t untouched = 12345;

// Result -2 goes with an OK answer, while an error answer puts its own number there. After the
// code the numbers fill times, puk_times, pin_times, puk2_times and pin2_times in that order, and
// missing ones stay empty. A plain ERROR makes a query return -1 but an entry return 0; both leave
// the result alone. Error text is translated, so "incorrect password" becomes 16 and unknown text
// becomes -1.
const Row rows[] = {
    {"qelmar_sim_pin", ATS_RSP_OK, "^CPIN: SIM PIN,3,10,3,10,3", 0, 0, -2, "SIM PIN", "3", "10",
     "3", "10", "3"},
    {"qelmar_ready_empty_times", ATS_RSP_OK, "^CPIN: READY,,10,3,10,3", 0, 0, -2, "READY", "",
     "10", "3", "10", "3"},
    {"no_blank_after_colon", ATS_RSP_OK, "^CPIN:SIM PUK,10,10,0,10,3", 0, 0, -2, "SIM PUK", "10",
     "10", "0", "10", "3"},
    {"fewer_fields", ATS_RSP_OK, "^CPIN: SIM PIN,2", 0, 0, -2, "SIM PIN", "2", "", "", "", ""},
    {"quoted_code", ATS_RSP_OK, "^CPIN: \"SIM PIN\",3,10,3,10,3", 0, 0, -2, "SIM PIN", "3",
     "10", "3", "10", "3"},
    {"standard_cpin_is_not_parsed", ATS_RSP_OK, "+CPIN: READY", 0, -1, untouched, "", "", "", "",
     "", ""},
    {"empty_answer", ATS_RSP_OK, "", 0, -1, untouched, "", "", "", "", "", ""},
    {"query_cme_error", ATS_RSP_CME_ERROR, "+CME ERROR: 10", 0, 0, 10, "", "", "", "", "", ""},
    {"query_cms_error", ATS_RSP_CMS_ERROR, "+CMS ERROR: 310", 0, 0, 310, "", "", "", "", "", ""},
    {"query_plain_error", ATS_RSP_ERROR, "ERROR", 0, -1, untouched, "", "", "", "", "", ""},
    {"query_timeout", ATS_RSP_TIMEOUT, "", 0, -1, untouched, "", "", "", "", "", ""},
    {"entry_ok", ATS_RSP_OK, "", 1, 0, -2, "", "", "", "", "", ""},
    {"entry_refused", ATS_RSP_CME_ERROR, "+CME ERROR: 16", 1, 0, 16, "", "", "", "", "", ""},
    {"entry_refused_verbose", ATS_RSP_CME_ERROR, "+CME ERROR: incorrect password", 1, 0, 16, "",
     "", "", "", "", ""},
    {"entry_unknown_error_text", ATS_RSP_CME_ERROR, "+CME ERROR: nonsense", 1, 0, -1, "", "", "",
     "", "", ""},
    {"entry_plain_error_untouched", ATS_RSP_ERROR, "ERROR", 1, 0, untouched, "", "", "", "", "",
     ""},
    {"entry_gone_untouched", ATS_RSP_DEVICE_GONE, "", 1, 0, untouched, "", "", "", "", "", ""},
    {"other_mode", ATS_RSP_OK, "^CPIN: SIM PIN,3,10,3,10,3", 2, -1, untouched, "", "", "", "",
     "", ""},
};

class ParsePin : public ::testing::TestWithParam<Row> {};

TEST_P(ParsePin, Record)
{
    const Row &r = GetParam();
    ats_rsp_body rsp{};
    rsp.status = r.status;
    // The record is zeroed and the copy stops one byte short, so the text stays terminated
    // whatever its length.
    std::strncpy(rsp.text, r.text, sizeof rsp.text - 1);
    ats_pin_status st{};
    st.result = untouched;
    EXPECT_EQ(parse_pin_ex(&rsp, &st, r.mode), r.ret);
    EXPECT_EQ(st.result, r.result);
    EXPECT_STREQ(st.code, r.code);
    EXPECT_STREQ(st.times, r.times);
    EXPECT_STREQ(st.puk_times, r.puk_times);
    EXPECT_STREQ(st.pin_times, r.pin_times);
    EXPECT_STREQ(st.puk2_times, r.puk2_times);
    EXPECT_STREQ(st.pin2_times, r.pin2_times);
    EXPECT_EQ(st.reserved, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParsePin, ::testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ParsePinArguments, MissingPointers)
{
    ats_rsp_body rsp{};
    ats_pin_status st{};
    EXPECT_EQ(parse_pin_ex(nullptr, &st, 0), -1);
    EXPECT_EQ(parse_pin_ex(&rsp, nullptr, 0), -1);
}

TEST(ParsePinArguments, UnterminatedAnswerStaysInItsField)
{
    ats_rsp_body rsp;
    // Fills the whole record so that no NUL ends the text. The status has to be set afterwards, or
    // this fill would overwrite it.
    std::memset(&rsp, 'x', sizeof rsp);
    rsp.status = ATS_RSP_CME_ERROR;
    ats_pin_status st{};
    EXPECT_EQ(parse_pin_ex(&rsp, &st, 1), 0);
    // A run of x is no known error text, so the result is -1, as in the entry_unknown_error_text
    // row.
    EXPECT_EQ(st.result, -1);
}

}  // namespace
