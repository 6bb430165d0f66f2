// Status-log entries as corvadctl log prints them.
#include "corvadctl/status_line.h"

#include <gtest/gtest.h>

namespace {

struct row {
    const char *raw;
    const char *shown;
};

const row rows[] = {
    {"812 3 1 221 bye", "812      reply           positive  221 bye"},
    {"812 3 2 550 No such file.\r\n", "812      reply           negative  550 No such file."},
    {"77 1 0 connect 192.0.2.9", "77       session                   connect 192.0.2.9"},
    {"77 2 0 LIST -la", "77       command                   LIST -la"},
    {"77 0 0 FS read err 5:2.", "77       transfer-error            FS read err 5:2."},
    // Passwords of PASS (any case, any prefix form corvad accepts) and ADMIN_LOGIN.
    {"77 2 0 PASS s3cret", "77       command                   PASS ****"},
    {"77 2 0 pass s3cret", "77       command                   pass ****"},
    {"77 2 0 PASSs3cret", "77       command                   PASS ****"},
    {"77 2 0 admin_login a b", "77       command                   admin_login ****"},
    {"77 2 0 PASS", "77       command                   PASS"},
    // A reply is not a command: its text stays.
    {"77 3 2 PASS expected", "77       reply           negative  PASS expected"},
    // Control bytes never reach the terminal.
    {"77 2 0 RETR a\x1b[2Jb", "77       command                   RETR a?[2Jb"},
    // What is no entry is shown as it is; the empty line after a transfer
    // error is dropped.
    {"", ""},
    {"\n", ""},
    {"200 Starting logfile transmission.", "200 Starting logfile transmission."},
    {"77 9 0 odd kind", "77 9 0 odd kind"},
    {"77 3 x", "77 3 x"},
    {"x\x07y", "x?y"},
    {"-1 3 1 ok", "-1       reply           positive  ok"},
};

TEST(StatusLine, EachRowPrintsAsExpected)
{
    for (const row &r : rows)
        EXPECT_EQ(corvadctl::format_status_line(r.raw), r.shown) << r.raw;
}

TEST(StatusLine, HeaderLinesUpWithTheColumns)
{
    const std::string shown = corvadctl::format_status_line("812 3 1 221 bye");
    const std::string header = corvadctl::STATUS_HEADER;
    EXPECT_EQ(header.find("KIND"), shown.find("reply"));
    EXPECT_EQ(header.find("CLASS"), shown.find("positive"));
    EXPECT_EQ(header.find("TEXT"), shown.find("221"));
}

}  // namespace
