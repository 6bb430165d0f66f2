// Bounded append, null-safe compare and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tessard/platform/vgputil.h"

namespace {

// Checks the append, compare and copy helpers on ordinary, full and null input, and that the sleep
// and message-init calls return. The append cases are rows of a table, each run on a buffer filled
// with a guard character so that a write past the capacity shows.
struct cat_row {
    const char *dst;
    // Capacity told to the append, terminator included; the real buffer is always 16 bytes.
    std::size_t size;
    const char *src;
    const char *result;
};

TEST(StrCat, NeverExceedsTheCapacity)
{
    const cat_row rows[] = {
        {"ab", 8, "cd", "abcd"},
        {"ab", 5, "cdef", "abcd"},    // 4 characters and the terminator
        {"ab", 3, "cd", "ab"},        // full already
        {"", 1, "x", ""},
        {"", 8, "", ""},
        {"abc", 8, "defghijk", "abcdefg"},
    };
    for (const cat_row &row : rows) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        std::strcpy(buf, row.dst);
        EXPECT_EQ(VGP_UTIL_StrCat(buf, row.size, row.src), buf);
        EXPECT_STREQ(buf, row.result) << row.dst << "+" << row.src << " in " << row.size;
        // Starts after whichever reaches further, the capacity or the text strcpy laid down with
        // its terminator: "ab" with size 5 is checked from index 5.
        for (std::size_t i = std::max(row.size, std::strlen(row.dst) + 1); i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], '#') << "written past the capacity at " << i;
    }
}

TEST(StrCat, UnterminatedOrNullInputsChangeNothing)
{
    // All four bytes are text, so there is no end to append at. The result is no C string either,
    // hence memcmp.
    char buf[4] = {'a', 'b', 'c', 'd'};
    VGP_UTIL_StrCat(buf, sizeof buf, "x");
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    char ok[8] = "ab";
    EXPECT_EQ(VGP_UTIL_StrCat(ok, sizeof ok, nullptr), ok);
    EXPECT_STREQ(ok, "ab");
    EXPECT_EQ(VGP_UTIL_StrCat(ok, 0, "x"), ok);
    EXPECT_STREQ(ok, "ab");
    EXPECT_EQ(VGP_UTIL_StrCat(nullptr, 8, "x"), nullptr);
}

TEST(SafeStrcmp, NullSidesCompareUnequal)
{
    EXPECT_EQ(safe_strcmp("code", "code"), 0);
    EXPECT_NE(safe_strcmp("code", "times"), 0);
    EXPECT_NE(safe_strcmp(nullptr, "code"), 0);
    EXPECT_NE(safe_strcmp("code", nullptr), 0);
    // Two null pointers differ as well, unlike two empty strings.
    EXPECT_NE(safe_strcmp(nullptr, nullptr), 0);
    EXPECT_NE(safe_strcmp("", "x"), 0);
    EXPECT_EQ(safe_strcmp("", ""), 0);
}

TEST(SafeStrcpy, CopiesAndIgnoresNull)
{
    char buf[8] = "keep";
    EXPECT_EQ(safe_strcpy(buf, nullptr), buf);
    EXPECT_STREQ(buf, "keep");
    // Seven characters and the terminator fill the 8 bytes exactly.
    EXPECT_EQ(safe_strcpy(buf, "SIM PIN"), buf);
    EXPECT_STREQ(buf, "SIM PIN");
    EXPECT_EQ(safe_strcpy(nullptr, "x"), nullptr);
}

TEST(Msleep, ReturnsAndMsgInitSucceeds)
{
    // Only the return is checked, not the time slept.
    __msleep(0);
    __msleep(5);
    EXPECT_EQ(VGP_MSG_Init(0), 0);
}

}  // namespace
