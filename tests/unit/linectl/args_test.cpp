// The argument parser: options, values, where it stops, and its caps.
#include "linectl/args.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using linectl::parse_args;
using linectl::parsed_options;

// Feeds word lists to the argument parser and checks the status, the number of words consumed, the
// printed message and the collected records. An accepted word opens a record, a sub-command name
// ends parsing without being consumed, and other words become values of the latest record. Table
// rows cover these rules and both caps, while the plain tests reuse one result object to look at
// the records themselves.
constexpr std::array<std::string_view, 3> accepted{"--up", "--sra", ""};

bool names_command(std::string_view word) { return word == "version" || word == "begin"; }

struct Row {
    const char *name;
    std::vector<const char *> args;
    int status;
    // A refused word is not counted: 25 options give 24, and one option with 25 values gives 25,
    // the option plus 24 values.
    std::size_t consumed;
    std::string options;  // "text=value,value;text=;" as collected
    std::string out;
};

// Stays within count and value_count, so entries left behind those limits by an earlier parse do
// not show. An option without values reads "--up=;".
std::string describe(const parsed_options &opts)
{
    std::string text;
    for (std::size_t i = 0; i < opts.count; ++i) {
        const auto &r = opts.records[i];
        text += std::string(r.text) + "=";
        for (std::size_t v = 0; v < r.value_count; ++v)
            text += (v ? "," : "") + std::string(r.values[v]);
        text += ";";
    }
    return text;
}

// A null first word gives n words, otherwise the list has n + 1: "--sra" with 24 values makes 25.
std::vector<const char *> repeated(const char *first, const char *word, std::size_t n)
{
    std::vector<const char *> args;
    if (first)
        args.push_back(first);
    args.insert(args.end(), n, word);
    return args;
}

const Row rows[] = {
    {"Nothing", {}, 0, 0, "", ""},
    {"OptionsAndValues", {"--sra", "on", "--up", "x", "y"}, 0, 5, "--sra=on;--up=x,y;", ""},
    {"EmptyTextIsAnOption", {"", "v"}, 0, 2, "=v;", ""},
    {"StopsAtSubCommand", {"--up", "version", "--sra"}, 0, 1, "--up=;", ""},
    {"StopsAtOnceOnSubCommand", {"begin"}, 0, 0, "", ""},
    {"OptionsOfOtherSubCommandsAreValues", {"--up", "--down"}, 0, 2, "--up=--down;", ""},
    {"ValueBeforeAnyOption", {"now"}, 105, 0, "", "Too many options\n"},
    {"TwentyFourOptions", repeated(nullptr, "--up", 24), 0, 24, "", ""},
    {"TwentyFiveOptions", repeated(nullptr, "--up", 25), 105, 24, "", "Too many options.\n"},
    {"TwentyFourValues", repeated("--sra", "v", 24), 0, 25, "", ""},
    {"TwentyFiveValues", repeated("--sra", "v", 25), 103, 25, "", "Invalid option\n"},
};

class Parser : public testing::TestWithParam<Row> {};

TEST_P(Parser, CollectsAndRefusesAsDocumented)
{
    const Row &r = GetParam();
    parsed_options opts;
    testing::internal::CaptureStdout();
    const auto result = parse_args(accepted, r.args, names_command, opts);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.consumed, r.consumed);
    // The rows at the caps leave options empty, so contents are compared for short lists alone;
    // CapsKeepTheirCollectedContents looks at the full ones.
    if (r.status == 0 && r.args.size() < 24) {
        EXPECT_EQ(describe(opts), r.options);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Parser, testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Parser, CapsKeepTheirCollectedContents)
{
    parsed_options opts;
    const auto args = repeated("--sra", "v", 24);
    ASSERT_EQ(parse_args(accepted, args, names_command, opts).status, 0);
    ASSERT_EQ(opts.count, 1u);
    EXPECT_EQ(opts.records[0].value_count, 24u);

    const auto many = repeated(nullptr, "--up", 24);
    ASSERT_EQ(parse_args(accepted, many, names_command, opts).status, 0);
    EXPECT_EQ(opts.count, 24u);
    EXPECT_EQ(opts.records[23].value_count, 0u);
}

TEST(Parser, StartsEmptyEachTime)
{
    parsed_options opts;
    const std::vector<const char *> first{"--up", "a"};
    ASSERT_EQ(parse_args(accepted, first, names_command, opts).status, 0);
    const std::vector<const char *> second{"--sra"};
    ASSERT_EQ(parse_args(accepted, second, names_command, opts).status, 0);
    // The --up record and its value from the first parse must be gone, not followed by the new
    // record.
    EXPECT_EQ(describe(opts), "--sra=;");
}

}  // namespace
