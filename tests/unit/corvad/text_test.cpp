// replace, cutto, mystrncpy, int_from_list and option_number.
#include <gtest/gtest.h>

#include <cstring>

#include "corvad/base/text.h"

namespace {

// Checks the text helpers against fixed inputs, mostly in tables of input and expected result.
// replace, cutto and mystrncpy change a buffer that the caller owns, so their tests fill one, make
// the call and then compare its content. The number parsers and the masking functions are judged
// by what they return.
struct ReplaceCase {
    const char *text, *pattern, *replacement;
    // The result has to stay shorter than limit - 1. Two replacements in "abab" make 6 characters,
    // which is refused at limit 7 and accepted at limit 8.
    size_t limit;
    const char *expected;
    // Replacements made, not matches found: a match that no longer fits is not counted.
    int count;
};

TEST(Replace, Table)
{
    const ReplaceCase cases[] = {
        {"abab", "ab", "xyz", 7, "xyzab", 1},         // the second would reach limit - 1
        {"abab", "ab", "xyz", 8, "xyzxyz", 2},
        {"ready at %i", "%i", "192.0.2.1", 512, "ready at 192.0.2.1", 1},
        {"%h%h", "%h", "%h%h", 512, "%h%h%h%h", 2},    // no rescan of the inserted text
        {"none here", "%u", "guest", 512, "none here", 0},
        {"/srv/%u", "%u", "guest", 512, "/srv/guest", 1},
        {"%u", "%u", "", 512, "", 1},
    };
    for (const ReplaceCase &c : cases) {
        char buf[600] = {};
        strcpy(buf, c.text);
        EXPECT_EQ(replace(buf, c.pattern, c.replacement, c.limit), c.count) << c.text;
        EXPECT_STREQ(buf, c.expected) << c.text;
    }
}

TEST(Replace, NullAndEmptyPatternChangeNothing)
{
    char buf[16] = "abc";
    EXPECT_EQ(replace(nullptr, "a", "b", 16), 0);
    EXPECT_EQ(replace(buf, nullptr, "b", 16), 0);
    EXPECT_EQ(replace(buf, "a", nullptr, 16), 0);
    EXPECT_EQ(replace(buf, "", "b", 16), 0);
    EXPECT_STREQ(buf, "abc");
}

TEST(Replace, StopsBelowTheLimitOfA513ByteBuffer)
{
    char buf[513] = {};
    memset(buf, 'a', 490);
    // strcat relies on the zeroed buffer for the end of the 490 letters. Each replacement puts ten
    // characters in place of two and so adds 8.
    strcat(buf, "%i%i%i");  // 496 characters
    EXPECT_EQ(replace(buf, "%i", "0123456789", 512), 1);  // 504 fits, 512 would not
    EXPECT_EQ(strlen(buf), 504u);
}

TEST(Cutto, RemovesTheFront)
{
    char a[] = "ABORxyz";
    cutto(a, 4);
    EXPECT_STREQ(a, "xyz");
    char b[] = "ab";
    cutto(b, 5);
    EXPECT_STREQ(b, "");
}

TEST(Mystrncpy, AlwaysTerminatesAtN)
{
    // One byte more than the n of 4 passed below, because the terminator goes to buf[4]. The fill
    // with 'x' would reveal a missing one.
    char buf[5];
    memset(buf, 'x', sizeof buf);
    mystrncpy(buf, "abcdefgh", 4);
    EXPECT_STREQ(buf, "abcd");
    mystrncpy(buf, "ab", 4);
    EXPECT_STREQ(buf, "ab");
}

struct ListCase {
    const char *list;
    // Counts from 0 through the expanded ranges: in "10-12,15" the indexes 0 to 2 give 10 to 12,
    // and 3 gives 15.
    int index;
    int port;
};

TEST(IntFromList, Table)
{
    // A malformed item ends the list, so the 12 after "abc" is out of reach, while the 10 before
    // it is still found.
    const ListCase cases[] = {
        {"10-12,15", 0, 10}, {"10-12,15", 2, 12}, {"10-12,15", 3, 15}, {"10-12,15", 4, -1},
        {"2000", 0, 2000},   {"2000", 1, -1},     {"", 0, -1},
        {"12-10,15", 0, -1},  // high bound below low bound ends the list
        {"0-5", 0, -1},      {"-5", 0, -1},       {"5-", 0, -1},
        {"10,abc,12", 0, 10}, {"10,abc,12", 1, -1}, {"10,abc,12", 2, -1},
        {"40000-40001", 1, 40001}, {"70000", 0, -1},
    };
    for (const ListCase &c : cases)
        EXPECT_EQ(int_from_list(c.list, c.index), c.port) << c.list << " [" << c.index << "]";
}

TEST(OptionNumber, AutomaticBaseAndSigned32Bits)
{
    EXPECT_EQ(option_number("0x3c", 0), 60);
    EXPECT_EQ(option_number("010", 0), 8);
    EXPECT_EQ(option_number("-5", 0), -5);
    EXPECT_EQ(option_number("abc", 0), 0);
    EXPECT_EQ(option_number("", 0), 0);
    EXPECT_EQ(option_number("0777", 8), 0777);
    EXPECT_EQ(option_number("4294967295", 0), -1);  // taken as a signed 32-bit number
}

TEST(MaskControlBytes, Table)
{
    using namespace std::string_literals;
    // Each control byte becomes one '?', so the length stays the same. The s suffix keeps the text
    // behind the embedded NUL, where a plain literal would end.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\r\n1 3 1 230 forged", "a??1 3 1 230 forged"},
        {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},
        {"tab\tdel\x7f", "tab?del?"},
        {"nul\0byte"s, "nul?byte"},
        {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},  // bytes of 0x80 and above stay
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mask_control_bytes(c.in), c.out) << c.in;
}

TEST(MaskLogMessage, KeepsOnlyTheEndingLineFeed)
{
    EXPECT_EQ(mask_log_message("FS read err 0:0.\n"), "FS read err 0:0.\n");
    EXPECT_EQ(mask_log_message("425-Error.\n425 Address in use."), "425-Error.?425 Address in use.");
    // Only the very last line feed survives; the carriage return and the line feed before it are
    // masked.
    EXPECT_EQ(mask_log_message("a\r\n\n"), "a??\n");
    EXPECT_EQ(mask_log_message("\n"), "\n");
    EXPECT_EQ(mask_log_message(""), "");
}

}  // namespace
