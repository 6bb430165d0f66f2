// ADMIN_WHO's session lines: columns, ctime form, fixed registry fields, control bytes.
#include "corvad/protocol/admin_who.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Compares whole output lines byte for byte. After "200-" the process id is padded to 10 columns,
// the user to 15 and the host to 20, followed by the login time in ctime form with its line end.
// No separator is added, so a value that fills its column touches the next one, as 2147483647 does
// with root.
class AdminWho : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected times are in UTC, while ctime's form uses local time; tzset makes the
        // changed TZ take effect.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(AdminWho, LeftAlignsTheColumnsAndEndsWithTheCtimeLine)
{
    EXPECT_EQ(admin_who_line(812, "bob", "192.0.2.9", 0),
              "200-812       bob            192.0.2.9           Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(admin_who_line(2147483647, "root", "2001:db8:1::5", 1700000000),
              "200-2147483647root           2001:db8:1::5       Tue Nov 14 22:13:20 2023\n");
}

TEST_F(AdminWho, LongNamesPushTheColumnsOnInsteadOfBeingCut)
{
    std::string user(20, 'u');
    std::string host(30, 'h');
    EXPECT_EQ(admin_who_line(5, user, host, 0),
              "200-5         " + user + host + "Thu Jan  1 00:00:00 1970\n");
}

TEST_F(AdminWho, UsesTheFixedFieldsUpToTheirFirstNul)
{
    // NUL-padded fields, and a host name that fills its field unterminated.
    std::string user("bob\0\0\0\0\0\0", 9);
    // With no NUL to stop at, the length of the string has to end the field.
    std::string host(256, 'h');
    std::string line = admin_who_line(7, user, host, 0);
    EXPECT_EQ(line, "200-7         bob            " + host + "Thu Jan  1 00:00:00 1970\n");
}

TEST_F(AdminWho, ShowsControlBytesInNamesAsQuestionMarks)
{
    // CR and LF each become one question mark, so a host name cannot begin a reply line of its own
    // and the padding still adds up.
    EXPECT_EQ(admin_who_line(9, "a\tb", "evil\r\n200 OK", 0),
              "200-9         a?b            evil??200 OK        Thu Jan  1 00:00:00 1970\n");
}

TEST_F(AdminWho, HeadAndTailAreBareLfLines)
{
    EXPECT_EQ(ADMIN_WHO_HEAD, "200-User listing follows.\n"
                              "200-PID       User           Host                Login time\n");
    EXPECT_EQ(ADMIN_WHO_TAIL, "200 User listing finished.\n");
}

}  // namespace
