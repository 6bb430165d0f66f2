// The cat command for the result files: prefixed paths stay one plain file name.
#include "linectl/result.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Compares the shell command that prints the result file with the expected text for several root
// prefixes, each set through the environment before the call. Prefixes with blanks or shell
// characters are put in single quotes, and a leading dash gets ./ so that cat does not take it for
// an option.
struct Row {
    const char *root;  // nullptr: unset
    const char *command;
};

const Row rows[] = {
    {nullptr, "cat /tmp/linectl_result.txt"},
    {"", "cat /tmp/linectl_result.txt"},
    {"/srv/gw", "cat /srv/gw/tmp/linectl_result.txt"},
    {"/srv/my gw", "cat '/srv/my gw/tmp/linectl_result.txt'"},
    {"/srv/a;b$(x)", "cat '/srv/a;b$(x)/tmp/linectl_result.txt'"},
    {"/srv/it's", "cat '/srv/it'\\''s/tmp/linectl_result.txt'"},
    {"-n", "cat ./-n/tmp/linectl_result.txt"},
    {"-n x", "cat './-n x/tmp/linectl_result.txt'"},
};

class ResultCommand : public testing::TestWithParam<Row> {
protected:
    // The variable belongs to the process and would otherwise carry over into later tests.
    void TearDown() override { unsetenv("GATEWAY_ROOT"); }
};

TEST_P(ResultCommand, QuotesOnlyWhatNeedsIt)
{
    const Row &r = GetParam();
    if (r.root)
        setenv("GATEWAY_ROOT", r.root, 1);
    else
        unsetenv("GATEWAY_ROOT");
    linectl_test::recording_driver out;
    linectl::context ctx{out};
    linectl::print_result(ctx);
    EXPECT_EQ(out.events, std::vector<std::string>{"shell " + std::string(r.command)});
}

INSTANTIATE_TEST_SUITE_P(Table, ResultCommand, testing::ValuesIn(rows));

}  // namespace
