// SIM PIN rules: record fields, the attempt limit, the attempts of other cards, the automatic entry decision.
#include "tessard/state/pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using tessard::AutoPinStep;

// Checks the PIN rules one at a time, from storing text in a status record to deciding whether a
// PIN is entered without asking. The field setter is tested first, because the decision tests use
// it here to build their records. The later tables cover three decisions: whether the queried
// state and the attempt limit allow an entry, whether another card's answer shows attempts left,
// and which step follows from identity, switch and answer. The decision functions receive their
// input as arguments, so the rows do not depend on each other.
ats_pin_status status_of(int32_t result, const char *code, const char *times)
{
    ats_pin_status s{};
    s.result = result;
    tessard::pin_status_set_field(s, "code", code);
    tessard::pin_status_set_field(s, "times", times);
    return s;
}

TEST(PinStatusField, EachNameGoesToItsField)
{
    ats_pin_status s{};
    tessard::pin_status_set_field(s, "code", "SIM PUK");
    tessard::pin_status_set_field(s, "times", "10");
    tessard::pin_status_set_field(s, "puk_times", "9");
    tessard::pin_status_set_field(s, "pin_times", "3");
    tessard::pin_status_set_field(s, "puk2_times", "8");
    tessard::pin_status_set_field(s, "pin2_times", "2");
    // A name that matches no field is ignored; the checks below would show the 77 if it landed in
    // one of the fields.
    tessard::pin_status_set_field(s, "other", "77");
    EXPECT_STREQ(s.code, "SIM PUK");
    EXPECT_STREQ(s.times, "10");
    EXPECT_STREQ(s.puk_times, "9");
    EXPECT_STREQ(s.pin_times, "3");
    EXPECT_STREQ(s.puk2_times, "8");
    EXPECT_STREQ(s.pin2_times, "2");
    EXPECT_EQ(s.reserved, 0);
    EXPECT_EQ(s.result, 0);
}

TEST(PinStatusField, LongValuesAreCutAndTerminated)
{
    ats_pin_status s{};
    // With no zero bytes beforehand, a terminator found later must have been written by the
    // setter, and a write past a field's end would show in the next one.
    std::memset(&s, 'x', sizeof s);
    tessard::pin_status_set_field(s, "code", std::string(40, 'C'));
    tessard::pin_status_set_field(s, "times", "123456789");
    // The code field is 20 bytes long, so 40 characters are cut to 19 and a NUL. The times field
    // keeps four characters in the same way.
    EXPECT_EQ(std::string(s.code), std::string(19, 'C'));
    EXPECT_STREQ(s.times, "1234");
    // The neighbour field is untouched.
    EXPECT_EQ(s.puk_times[0], 'x');
}

TEST(PinStatusField, ShorterValueClearsTheRest)
{
    ats_pin_status s{};
    tessard::pin_status_set_field(s, "code", "SIM PIN2");
    tessard::pin_status_set_field(s, "code", "READY");
    // Compares all 20 bytes, because a string comparison stops at the first NUL. Copying only
    // "READY" and its terminator over "SIM PIN2" would leave "N2" behind in bytes 6 and 7.
    EXPECT_EQ(std::string(s.code, sizeof s.code), "READY" + std::string(15, '\0'));
}

struct LimitRow {
    const char *value;  // nullptr: key missing
    int32_t limit;
};

TEST(AutoValidateLimit, Values)
{
    // A missing key, an empty value and text without a leading number all give 0, which the entry
    // decision treats as no limit. A leading blank is skipped and text after the digits is
    // ignored, so "5x" gives 5.
    const LimitRow rows[] = {{nullptr, 0}, {"", 0}, {"3", 3}, {" 2", 2}, {"abc", 0}, {"5x", 5}};
    for (const LimitRow &r : rows)
        EXPECT_EQ(tessard::auto_validate_limit(r.value), r.limit) << (r.value ? r.value : "null");
}

struct WantRow {
    const char *name;
    int32_t result;
    const char *code;
    const char *times;
    // The number of attempts that must remain for an automatic entry; 0 switches the check off,
    // even with no attempts left.
    int32_t limit;
    bool wanted;
};

// An entry needs result -2, the exact code "SIM PIN" and enough attempts. With limit 3, three left
// allow it and two do not, which keeps the remaining attempts for the user. "SIM PIN2" and a
// trailing blank are refused, so a prefix comparison would be wrong here.
const WantRow want_rows[] = {
    {"three_left_limit_three", -2, "SIM PIN", "3", 3, true},
    {"two_left_limit_three", -2, "SIM PIN", "2", 3, false},
    {"no_limit", -2, "SIM PIN", "1", 0, true},
    {"no_limit_zero_left", -2, "SIM PIN", "0", 0, true},
    {"puk_asked", -2, "SIM PUK", "10", 0, false},
    {"pin2_asked", -2, "SIM PIN2", "3", 0, false},
    {"ready", -2, "READY", "3", 0, false},
    {"query_refused", 10, "SIM PIN", "3", 0, false},
    {"code_with_trailing_blank", -2, "SIM PIN ", "3", 0, false},
};

class QelmarWanted : public ::testing::TestWithParam<WantRow> {};

TEST_P(QelmarWanted, Decision)
{
    const WantRow &r = GetParam();
    EXPECT_EQ(tessard::qelmar_pin_wanted(status_of(r.result, r.code, r.times), r.limit), r.wanted);
}

INSTANTIATE_TEST_SUITE_P(Rows, QelmarWanted, ::testing::ValuesIn(want_rows),
                         [](const auto &row) { return std::string(row.param.name); });

struct AttemptRow {
    const char *name;
    // A std::string, unlike the text in the other tables, because one row builds its answer at run
    // time.
    std::string answer;
    bool left;
};

// The number counts only between a colon with a blank and a following comma. In comma_beyond_255
// the 11 characters up to the 3 and 250 blanks put the comma at index 261, so the answer is
// refused although the number is 3. Whatever cannot be read counts as no attempts left.
const AttemptRow attempt_rows[] = {
    {"zpinpuk_three", "+ZPINPUK: 3,10", true},
    {"zpinpuk_none", "+ZPINPUK: 0,10", false},
    {"pnnm_two", "+PNNM: 2,10,0", true},
    {"no_comma", "+ZPINPUK: 3", false},
    {"no_colon_blank", "+ZPINPUK:3,10", false},
    {"comma_beyond_255", "+ZPINPUK: 3" + std::string(250, ' ') + ",10", false},
    {"garbage_number", "+ZPINPUK: x,10", false},
    {"empty", "", false},
};

class AttemptsLeft : public ::testing::TestWithParam<AttemptRow> {};

TEST_P(AttemptsLeft, Decision)
{
    EXPECT_EQ(tessard::attempts_left_in_answer(GetParam().answer), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Rows, AttemptsLeft, ::testing::ValuesIn(attempt_rows),
                         [](const auto &row) { return std::string(row.param.name); });

struct AutoRow {
    const char *name;
    const char *identity;
    // Only the value 1 switches the entry on; 2 gives the same step as 0.
    uint8_t enable;
    const char *answer;
    AutoPinStep step;
};

// The parts of the answer run together without line ends, so the identity has to be found inside
// the text and not on a line of its own.
const char ati_answer[] = "Manufacturer: QelmarModel: E1750Revision: 11.126IMEI: 351234567890123";

// The rows fix the order of the checks. An empty identity fails even when the entry is disabled,
// so it is tested before the switch. An error answer gives nothing, although it does not contain
// the identity either, so it is tested before a mismatch is reported as fail. An empty answer is
// no error answer and ends as a mismatch.
const AutoRow auto_rows[] = {
    {"matching_card", "351234567890123", 1, ati_answer, AutoPinStep::enter},
    {"empty_identity", "", 1, ati_answer, AutoPinStep::fail},
    {"empty_identity_disabled", "", 0, ati_answer, AutoPinStep::fail},
    {"disabled", "351234567890123", 0, ati_answer, AutoPinStep::nothing},
    {"enable_other_value", "351234567890123", 2, ati_answer, AutoPinStep::nothing},
    {"answer_with_error", "351234567890123", 1, "+CME ERROR: 10", AutoPinStep::nothing},
    {"other_card", "359999999999999", 1, ati_answer, AutoPinStep::fail},
    {"empty_answer", "351234567890123", 1, "", AutoPinStep::fail},
};

class AutoPin : public ::testing::TestWithParam<AutoRow> {};

TEST_P(AutoPin, Step)
{
    const AutoRow &r = GetParam();
    EXPECT_EQ(tessard::auto_pin_step(r.identity, r.enable, r.answer), r.step);
}

// The row name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, AutoPin, ::testing::ValuesIn(auto_rows),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
