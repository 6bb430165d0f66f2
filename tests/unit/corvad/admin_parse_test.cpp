// Administrative command lines: line ends, control bytes, prefix matching, the kick argument.
#include "corvad/protocol/admin_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Three tables drive three steps of reading an administrative line, each tested on its own:
// admin_clean_line strips the raw bytes, admin_line_names matches a command name and yields the
// rest as its argument, and admin_parse_pid reads a process id. The raw text is a std::string and
// not a C string because one row holds a NUL byte.
struct CleanRow {
    std::string raw;
    std::string clean;
};

// The rows fit a cut of the last two bytes, whatever they are, and then the removal of control
// bytes: "ADMIN_WHO\n" loses "O\n", and a tab vanishes without leaving a blank.
const CleanRow clean_rows[] = {
    {"ADMIN_WHO\r\n", "ADMIN_WHO"},
    {"ADMIN_WHO\n", "ADMIN_WH"},  // a bare LF costs the last real character
    {"\r\n", ""},
    {"\n", ""},
    {"", ""},
    {"ADMIN_KICK\t12\r\n", "ADMIN_KICK12"},
    {std::string("ADMIN_\x01W\x1fHO\r\n"), "ADMIN_WHO"},
    {"ADMIN_LOG \xc3\xa9\r\n", "ADMIN_LOG \xc3\xa9"},  // bytes of 0x80 and above stay
    {std::string("A\0B\r\n", 5), "AB"},
};

TEST(AdminCleanLine, DropsTheLineEndAndControlBytes)
{
    for (const CleanRow &r : clean_rows)
        EXPECT_EQ(admin_clean_line(r.raw), r.clean) << r.raw;
}

struct NameRow {
    const char *line;
    const char *name;
    bool matches;
    const char *arg;
};

// No word boundary is needed after the name, so "ADMIN_LOGIN a b" also matches ADMIN_LOG. A caller
// that tries names in turn must try the longer one first.
const NameRow name_rows[] = {
    {"ADMIN_WHO", "ADMIN_WHO", true, ""},
    {"admin_who", "ADMIN_WHO", true, ""},
    {"Admin_Kick  \t 42 ", "ADMIN_KICK", true, "42 "},  // trailing blanks stay
    {"ADMIN_WHOX", "ADMIN_WHO", true, "X"},
    {"ADMIN_LOGIN a b", "ADMIN_LOG", true, "IN a b"},
    {"ADMIN_WH", "ADMIN_WHO", false, ""},
    {"NOOP", "ADMIN_WHO", false, ""},
    {"", "ADMIN_QUIT", false, ""},
    {" ADMIN_QUIT", "ADMIN_QUIT", false, ""},
};

TEST(AdminLineNames, MatchesTheNameAsAPrefixWithoutRegardToCase)
{
    for (const NameRow &r : name_rows) {
        std::string_view arg = "untouched";
        EXPECT_EQ(admin_line_names(r.line, r.name, &arg), r.matches) << r.line;
        if (r.matches) {
            EXPECT_EQ(arg, r.arg) << r.line;
        }
    }
}

struct PidRow {
    const char *text;
    bool valid;
    int32_t pid;
};

const PidRow pid_rows[] = {
    {"812", true, 812},
    {"1", true, 1},
    {"+77", true, 77},
    {" 9 ", true, 9},
    {"2147483647", true, 2147483647},
    {"0", false, 0},
    {"-0", false, 0},
    {"000", false, 0},
    {"-1", false, 0},
    {"-812", false, 0},
    {"2147483648", false, 0},   // negative as a 32-bit value
    {"4294967295", false, 0},   // -1 as a 32-bit value
    {"4294967297", false, 0},   // would wrap round to 1
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {"  ", false, 0},
    {"+", false, 0},
    {"abc", false, 0},
    {"12abc", false, 0},
    {"1 2", false, 0},
    {"0x10", false, 0},
};

TEST(AdminParsePid, TakesOnlyAPositiveDecimalProcessId)
{
    for (const PidRow &r : pid_rows) {
        // No row expects -99, so the second check also shows that a refused text leaves the output
        // as it was.
        int32_t pid = -99;
        EXPECT_EQ(admin_parse_pid(r.text, &pid), r.valid) << '"' << r.text << '"';
        EXPECT_EQ(pid, r.valid ? r.pid : -99) << '"' << r.text << '"';
    }
}

}  // namespace
