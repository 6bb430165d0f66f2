// Error_str_to_id: numeric and verbose +CME/+CMS error texts, and texts that are none.
#include <gtest/gtest.h>

#include "tessard/platform/msgapi.h"

namespace {

// Checks how Error_str_to_id turns the text of a failed command into a number. Each row pairs a
// response text with its id, or with -1 when the text holds no usable error, and a single loop
// compares them.
struct error_row {
    const char *text;
    int id;
};

TEST(ErrorStrToId, TableOfResponseTexts)
{
    // Id 0 is a valid result, both as a number and for "phone failure", so callers must test for
    // -1 and not for zero. The same wording depends on the family: "SIM not inserted" is 10 after
    // +CME and 310 after +CMS. Letter case and trailing blanks do not matter, while a number with
    // a trailing letter, a sign or too many digits gives -1.
    const error_row rows[] = {
        {"+CME ERROR: 16", 16},
        {"+CME ERROR:16", 16},
        {"+CME ERROR: 0", 0},
        {"+CMS ERROR: 310", 310},
        {"+CMS ERROR: 500\r\n", 500},
        {"^CPIN: SIM PIN,3+CME ERROR: 12", 12},  // data line before the final one
        {"+CME ERROR: incorrect password", 16},
        {"+CME ERROR: Incorrect Password", 16},
        {"+CME ERROR: SIM not inserted", 10},
        {"+CME ERROR: SIM PIN required", 11},
        {"+CME ERROR: SIM PUK required", 12},
        {"+CME ERROR: SIM failure", 13},
        {"+CME ERROR: SIM busy", 14},
        {"+CME ERROR: SIM wrong", 15},
        {"+CME ERROR: SIM PIN2 required", 17},
        {"+CME ERROR: SIM PUK2 required", 18},
        {"+CME ERROR: operation not allowed", 3},
        {"+CME ERROR: operation not supported", 4},
        {"+CME ERROR: phone failure", 0},
        {"+CME ERROR: memory full", 20},
        {"+CME ERROR: not found", 22},
        {"+CME ERROR: no network service  \r\n", 30},
        {"+CMS ERROR: SIM not inserted", 310},
        {"+CMS ERROR: memory full", 322},
        // Not an error id.
        {"ERROR", -1},
        {"OK", -1},
        {"", -1},
        {"SIM PIN required", -1},
        {"+CME ERROR:", -1},
        {"+CME ERROR: ", -1},
        {"+CME ERROR: no such error text", -1},
        {"+CME ERROR: 12a", -1},
        {"+CME ERROR: -3", -1},
        {"+CME ERROR: 99999999999", -1},
        {"+CMS ERROR: incorrect password", -1},
    };
    for (const error_row &row : rows)
        EXPECT_EQ(Error_str_to_id(row.text), row.id) << "'" << row.text << "'";
    EXPECT_EQ(Error_str_to_id(nullptr), -1);
}

}  // namespace
