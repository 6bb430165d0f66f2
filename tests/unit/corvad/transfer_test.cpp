// The name list of MGET and MPUT and the offset that REST reads.
#include "corvad/protocol/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(SplitNames, BlanksSeparateAndHighBytesBelongToNames)
{
    struct Row {
        std::string arg;
        std::vector<std::string> names;
        bool too_long;
    };
    const std::string longest(253, 'n');
    const Row rows[] = {
        {"", {}, false},
        {"a", {"a"}, false},
        {"a b", {"a", "b"}, false},
        {"a   b  ", {"a", "b"}, false},
        {"one caf\xc3\xa9.jpg four", {"one", "caf\xc3\xa9.jpg", "four"}, false},  // UTF-8
        {"\x80 \xff\xfe", {"\x80", "\xff\xfe"}, false},
        {"x " + longest, {"x", longest}, false},
        {"x " + longest + "n y", {"x"}, true},  // a longer name ends the list
    };
    for (const Row &r : rows) {
        const name_list list = split_names(r.arg);
        EXPECT_EQ(list.names, r.names) << r.arg;
        EXPECT_EQ(list.too_long, r.too_long) << r.arg;
    }
}

TEST(RestNumber, DigitsUpToTheLargestOffset)
{
    struct Row {
        const char *arg;
        unsigned long long value;
    } rows[] = {
        {"", 0},
        {"abc", 0},
        {"100", 100},
        {"100abc", 100},
        {"4294967296", 4294967296ull},  // past 32 bits
        {"5000000000", 5000000000ull},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-5", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(rest_number(r.arg), r.value) << r.arg;
}

}  // namespace
