// Whole command lines: kernel lines, shell commands, exit status and messages, in order.
#include "linectl/run.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs whole command lines through the program's entry function and compares exit status, driver
// calls and both output streams with a table. Each sub-command takes its options up to the next
// sub-command name, and its kernel lines and result printing are recorded in one event list, so
// their order is checked too. A refused line ends the run, while events recorded before it stay.
// Separate tests cover what a table row cannot show: which result files remain on disk, and that a
// second run starts afresh.
constexpr const char *result = "shell cat @/tmp/linectl_result.txt";
// Expected for queries after a delt sub-command as well: in DeltModeStaysOn the first version
// prints the ordinary file and the last one prints this file.
constexpr const char *delt_result = "shell cat @/tmp/linectl_result_delt.txt";
constexpr const char *invalid = "linectl: invalid command parameters.\n";
// Serves both as the expected start of the usage text and as the mark in a row's err field that
// asks for the looser usage check.
constexpr const char *usage_start = "Usage: linectl begin\n";

struct Row {
    const char *name;
    std::vector<const char *> args;
    // The codes tell where a run stopped: 102 for a first word that is no sub-command, 103 for too
    // many values, 105 for too many options or a value ahead of any option, 104 for options the
    // sub-command itself refuses, and 1 when the command file refuses a line.
    int status;
    // Compared whatever the status is. In BeginSecondUp the first --up has already been sent when
    // the second one is refused with 104, so its line is still expected.
    std::vector<std::string> events;  // "@" stands for the root prefix
    std::string out = "";
    std::string err = "";              // usage_start: the usage text
    // Counts from zero: 0 refuses the first line, and 1 lets one through, as in
    // BeginSecondLineRefused. The refused line is recorded too and so appears in events. Shell
    // commands are not affected.
    int fail_from = -1;                // the command file refuses from this line on
};

// Puts n copies of word behind head, which is taken by value and so can be extended here. The rows
// use it to reach the parser's caps: "begin" with 24 empty words is 24 options and accepted, with
// 25 it is refused.
std::vector<const char *> with(std::vector<const char *> head, const char *word, std::size_t n)
{
    head.insert(head.end(), n, word);
    return head;
}

std::vector<std::string> lines(const char *line, std::size_t n)
{
    return std::vector<std::string>(n, line);
}

// For --modulation, the letters d, t, l, 2 and p select the five numbers of the shell command in
// that fixed order, whatever their order in the value: p2 gives 0 0 0 1 1. One such letter is
// enough to replace the kernel line, so ad gives 1 0 0 0 0 and the a is not sent. Without any of
// them the letters travel as separate words, ae as "a e". An unknown letter refuses the whole
// option, even after a valid one, so dx runs nothing.
const Row rows[] = {
    // Sub-commands and how they chain.
    {"NoArguments", {}, 0, {}, "", usage_start},
    {"UnknownSubCommand", {"foo"}, 102, {}, "", invalid},
    {"EmptySubCommand", {""}, 102, {}, "", invalid},
    {"OptionInPlaceOfSubCommand", {"--up"}, 102, {}, "", invalid},
    // After a sub-command an unknown word is a value, refused before the handler runs.
    {"UnknownAfterSubCommand", {"version", "foo"}, 105, {}, "Too many options\n"},
    {"InfoShowThenVersion",
     {"info", "--show", "version"},
     0,
     {"line linectl info --show", result, "line linectl version", result}},
    {"HelpThenVersion", {"help", "version"}, 0, {"line linectl version", result}, "", usage_start},
    {"Help", {"help"}, 0, {}, "", usage_start},

    // Queries: the name, then the answer.
    {"Fwversion", {"fwversion"}, 0, {"line linectl fwversion", result}},
    {"Driverversion", {"driverversion"}, 0, {"line linectl driverversion", result}},
    {"Uptime", {"uptime"}, 0, {"line linectl uptime", result}},
    {"Delay", {"delay"}, 0, {"line linectl delay", result}},
    {"QueryTakesTheEmptyOption", {"version", ""}, 0, {"line linectl version", result}},
    {"QueryValueBeforeOption", {"fwversion", "--up"}, 105, {}, "Too many options\n"},
    {"End", {"end"}, 0, {"line linectl end"}},

    // connect and info: the first option, without values.
    {"ConnectUp", {"connect", "--up"}, 0, {"line linectl connect --up"}},
    {"ConnectDown", {"connect", "--down"}, 0, {"line linectl connect --down"}},
    {"ConnectOnlyFirstCounts", {"connect", "--up", "--down"}, 0, {"line linectl connect --up"}},
    {"ConnectAlone", {"connect"}, 104, {}},
    {"ConnectEmptyOption", {"connect", ""}, 104, {}},
    {"ConnectWithValue", {"connect", "--up", "x"}, 104, {}},
    {"ConnectValueFirst", {"connect", "now"}, 105, {}, "Too many options\n"},
    {"InfoState", {"info", "--state"}, 0, {"line linectl info --state", result}},
    {"InfoStats", {"info", "--stats", "--total"}, 0, {"line linectl info --stats", result}},
    {"InfoTotal", {"info", "--total"}, 104, {}},
    {"InfoShowtime", {"info", "--showtime"}, 104, {}},
    {"InfoShowWithValue", {"info", "--show", "extra"}, 104, {}},
    {"InfoAlone", {"info"}, 104, {}},

    // delt: its own result file, for the rest of the run.
    {"DeltStart", {"delt", "--start"}, 0, {"line linectl delt --start"}},
    {"DeltStatus", {"delt", "--status"}, 0, {"line linectl delt --status", delt_result}},
    {"DeltShow", {"delt", "--show"}, 0, {"line linectl delt --show", delt_result}},
    {"DeltShowWithValue", {"delt", "--show", "snr"}, 104, {}},
    {"DeltAlone", {"delt"}, 104, {}},
    {"DeltModeStaysOn",
     {"version", "delt", "--start", "version"},
     0,
     {"line linectl version", result, "line linectl delt --start", "line linectl version",
      delt_result}},

    // begin: one line per option.
    {"BeginAlone", {"begin"}, 0, {}},
    {"BeginUp", {"begin", "--up"}, 0, {"line linectl begin --up"}},
    {"BeginUpIgnoresValues", {"begin", "--up", "x"}, 0, {"line linectl begin --up"}},
    {"BeginUpAndBitswap",
     {"begin", "--up", "--bitswap", "off"},
     0,
     {"line linectl begin --up", "line linectl begin --bitswap off"}},
    {"BeginSraOn", {"begin", "--sra", "on"}, 0, {"line linectl begin --sra on"}},
    {"BeginSraMaybe", {"begin", "--sra", "maybe"}, 104, {}},
    {"BeginSraWithoutValue", {"begin", "--sra"}, 104, {}},
    {"BeginBitswapTwoValues", {"begin", "--bitswap", "on", "off"}, 104, {}},
    {"BeginSecondUp", {"begin", "--up", "--up"}, 104, {"line linectl begin --up"}},
    {"BeginSecondSra",
     {"begin", "--sra", "on", "--bitswap", "on", "--sra", "off"},
     104,
     {"line linectl begin --sra on", "line linectl begin --bitswap on"}},
    {"BeginEmptyOption", {"begin", ""}, 0, {"line linectl begin"}},
    {"BeginEmptyOptionTwice", {"begin", "", ""}, 0, lines("line linectl begin", 2)},
    {"BeginModulationAd", {"begin", "--modulation", "ad"}, 0, {"shell wan ghs set std manual 1 0 0 0 0"}},
    {"BeginModulationAe", {"begin", "--modulation", "ae"}, 0, {"line linectl begin --modulation a e"}},
    {"BeginModulationM", {"begin", "--modulation", "m"}, 0, {"line linectl begin --modulation m"}},
    {"BeginModulationAllStandards",
     {"begin", "--modulation", "dtl2p"},
     0,
     {"shell wan ghs set std manual 1 1 1 1 1"}},
    {"BeginModulationOrder", {"begin", "--modulation", "p2"}, 0, {"shell wan ghs set std manual 0 0 0 1 1"}},
    {"BeginModulationT", {"begin", "--modulation", "et"}, 0, {"shell wan ghs set std manual 0 1 0 0 0"}},
    {"BeginModulationThenUp",
     {"begin", "--modulation", "l", "--up"},
     0,
     {"shell wan ghs set std manual 0 0 1 0 0", "line linectl begin --up"}},
    {"BeginModulationX", {"begin", "--modulation", "x"}, 104, {}},
    {"BeginModulationBadAfterStandard", {"begin", "--modulation", "dx"}, 104, {}},
    {"BeginModulationWithoutValue", {"begin", "--modulation"}, 104, {}},
    {"BeginModulationTwoValues", {"begin", "--modulation", "a", "e"}, 104, {}},
    {"BeginSecondModulation",
     {"begin", "--modulation", "a", "--modulation", "e"},
     104,
     {"line linectl begin --modulation a"}},
    {"BeginThenInfo",
     {"begin", "--up", "info", "--state"},
     0,
     {"line linectl begin --up", "line linectl info --state", result}},

    // configure accepts its options and does nothing.
    {"Configure", {"configure", "--modulation", "x", "--sra", "maybe"}, 0, {}},
    {"ConfigureValueFirst", {"configure", "x"}, 105, {}, "Too many options\n"},

    // The caps of the parser come before any handler runs.
    {"TwentyFourOptions", with({"begin"}, "", 24), 0, lines("line linectl begin", 24)},
    {"TwentyFiveOptions", with({"begin"}, "", 25), 105, {}, "Too many options.\n"},
    {"TwentyFourValues", with({"configure", "--sra"}, "v", 24), 0, {}},
    {"TwentyFiveValues", with({"configure", "--sra"}, "v", 25), 103, {}, "Invalid option\n"},

    // The command file refuses: the run ends with 1, later work is not done.
    {"EndRefused", {"end", "version"}, 1, {"line linectl end"}, "", "", 0},
    {"QueryRefusedPrintsNothing", {"version"}, 1, {"line linectl version"}, "", "", 0},
    {"InfoRefused", {"info", "--stats"}, 1, {"line linectl info --stats"}, "", "", 0},
    {"ConnectRefused", {"connect", "--down"}, 1, {"line linectl connect --down"}, "", "", 0},
    {"DeltStartRefused", {"delt", "--start"}, 1, {"line linectl delt --start"}, "start adsl delt fail.\n", "", 0},
    {"DeltStatusRefused", {"delt", "--status"}, 1, {"line linectl delt --status"}, "", "", 0},
    {"BeginSecondLineRefused",
     {"begin", "--up", "--sra", "on", "--bitswap", "on"},
     1,
     {"line linectl begin --up", "line linectl begin --sra on"},
     "",
     "",
     1},
    {"ModulationNeedsNoCommandFile",
     {"begin", "--modulation", "d"},
     0,
     {"shell wan ghs set std manual 1 0 0 0 0"},
     "",
     "",
     0},
};

class Run : public testing::TestWithParam<Row> {};

TEST_P(Run, WritesRunsAndExitsAsDocumented)
{
    const Row &r = GetParam();
    // Has to exist before run(), since the result paths in the recorded commands start with its
    // directory.
    linectl_test::temp_root root;
    linectl_test::recording_driver out(r.fail_from);

    // Both captures are ended before the first check, so that a failure message is not swallowed
    // by them.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = linectl::run(r.args, out);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();

    std::vector<std::string> expected;
    // Taken by value because the row is const. The @ becomes this test's own directory, which
    // differs from run to run and so cannot stand in the table; just the first one in an entry is
    // replaced.
    for (std::string e : r.events) {
        if (const auto at = e.find('@'); at != std::string::npos)
            e.replace(at, 1, root.dir());
        expected.push_back(e);
    }
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(out.events, expected);
    EXPECT_EQ(printed, r.out);
    // Compares contents, as err is a std::string. The usage text is checked at its start and end,
    // so wording in between can change without touching the table; other rows need an exact match.
    if (r.err == usage_start)
        EXPECT_TRUE(errors.starts_with(usage_start) && errors.ends_with("linectl help\n")) << errors;
    else
        EXPECT_EQ(errors, r.err);
}

// Row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, Run, testing::ValuesIn(rows),
                         [](const auto &row) { return std::string(row.param.name); });

// The line-diagnostics answer is deleted once shown; the ordinary one stays.
TEST(RunResultFiles, DeltAnswerIsDeletedAfterPrinting)
{
    linectl_test::temp_root root;
    root.write("/tmp/linectl_result.txt", "ordinary");
    root.write("/tmp/linectl_result_delt.txt", "diagnostics");
    linectl_test::recording_driver out;

    const std::vector<const char *> query{"version"};
    EXPECT_EQ(linectl::run(query, out), 0);
    // An ordinary query leaves its answer in place, unlike delt --show below.
    EXPECT_TRUE(root.exists("/tmp/linectl_result.txt"));

    const std::vector<const char *> start{"delt", "--start"};
    EXPECT_EQ(linectl::run(start, out), 0);
    // Starting diagnostics shows no answer, so the file must still be there for a later --show.
    EXPECT_TRUE(root.exists("/tmp/linectl_result_delt.txt"));

    const std::vector<const char *> show{"delt", "--show"};
    EXPECT_EQ(linectl::run(show, out), 0);
    // --show prints the answer and then removes the file. The ordinary result, checked next, must
    // not go with it.
    EXPECT_FALSE(root.exists("/tmp/linectl_result_delt.txt"));
    EXPECT_TRUE(root.exists("/tmp/linectl_result.txt"));
}

// Each run starts with delt mode off.
TEST(RunResultFiles, DeltModeDoesNotOutliveTheRun)
{
    linectl_test::temp_root root;
    linectl_test::recording_driver out;
    const std::vector<const char *> delt{"delt", "--start"};
    const std::vector<const char *> query{"uptime"};
    // Both runs share one process and one driver, so a mode kept in a global or static variable
    // would carry over into the second.
    ASSERT_EQ(linectl::run(delt, out), 0);
    ASSERT_EQ(linectl::run(query, out), 0);
    // The last event is the second run's print command. With the mode still on it would name
    // linectl_result_delt.txt.
    EXPECT_EQ(out.events.back(), "shell cat " + root.path("/tmp/linectl_result.txt"));
}

}  // namespace
