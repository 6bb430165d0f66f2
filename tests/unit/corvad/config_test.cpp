// The configuration file: parsing, the option look-up with its precedence,
// the SIGHUP re-read and UMASK.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvad/base/config.h"
#include "corvad/base/log.h"
#include "corvad/base/session_state.h"
#include "tests/unit/temp_root.h"

namespace {

// A scratch directory with the configuration file and a few directories to
// stand in.
class ConfigTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and dir is initialised from tree.dir(), so tree has
    // to stay above dir.
    gw_test::temp_root tree{"corvad-config"};
    const std::string dir = tree.dir();
    // The working directory belongs to the whole process and in() moves it, so the starting place
    // is kept here for TearDown to go back to.
    std::string saved_cwd;

    void SetUp() override
    {
        // A parent comes before its child because mkdir makes one level at a time. /pubx shares
        // the letters of /pub without being below it, which the prefix test needs.
        for (const char *sub : {"/pub", "/pub/x", "/pub/x/y", "/pubx"})
            ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        // login is global and outlives a test. Clearing it keeps a user name or group id set by
        // one test from selecting user or group sections in the next.
        login.userinfo_set = false;
        login.user[0] = '\0';
        login.userinfo = account_record{};
    }

    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // scratch directory by the time tree goes.
        ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
    }

    // Writes `text` ({d} stands for the scratch directory) and reads it.
    void load(std::string text)
    {
        // Each round searches from the start again and replaces one {d}. The loop ends because the
        // directory name put in does not itself contain {d}.
        for (size_t at; (at = text.find("{d}")) != std::string::npos;)
            text.replace(at, 3, dir);
        // configpath is the global that config_init works from. It stays set after load, so a test
        // can rewrite or remove the same file and then call Reread_Config_File or config_check on
        // it.
        configpath = dir + "/corvad.conf";
        FILE *f = fopen(configpath.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        config_init();
    }

    // Directory sections are chosen by the process's working directory, so a test moves there
    // before the look-up. An empty sub means the scratch directory itself.
    void in(const char *sub) { ASSERT_EQ(chdir((dir + sub).c_str()), 0); }
};

// One file text, the option looked up in it and the value expected. An expected "" covers both an
// option that is absent and one whose value is empty, since the look-up answers the same for both.
struct ParseCase {
    const char *file;
    const char *option;
    const char *expected;
};

TEST_F(ConfigTest, ParseTable)
{
    const ParseCase cases[] = {
        {"global {\n  PORT=\"21\"\n}\n", "PORT", "21"},
        {"global {\n  PORT=\"21\"\n}\n", "port", "21"},                       // names ignore case
        {"GLOBAL{\nPORT=\"21\"\n}\n", "PORT", "21"},
        {"global {\n\tHELLO_STRING=\"ready at %i\"   # greeting\n}\n", "HELLO_STRING", "ready at %i"},
        {"global {\n  HELLO_STRING=\"a # b\"  # c\n}\n", "HELLO_STRING", "a # b"},
        {"global {\n  HELLO_STRING=\"a # b\n}\n", "HELLO_STRING", ""},         // unclosed quote: empty line
        {"global {\n  X=\"1\"\n  X=\"2\"\n}\n", "X", "1"},                     // the first counts
        {"global {\n  X =\"1\"\n}\n", "X", ""},                                // blank before '=' is part of the name
        {"global {\n  X=1\n}\n", "X", ""},                                    // no quote: empty value
        {"global {\n  X=\"\"\n}\n", "X", ""},
        {"global {\n  X=\"open\n}\n", "X", "open"},                           // value to the line end
        {"global { # comment\n  X=\"1\"\n}\n", "X", ""},                      // header not recognised
        {"global {\n  X=\"}\"\n}\n", "X", ""},                                // a '}' ends the body
        {"global {\n  X=\"1\"\n}\nglobal {\n  X=\"2\"\n}\n", "X", "2"},      // second global replaces
        {"global {\n  X=\"1\"\n}\nglobal {\n}\n", "X", "1"},                 // an empty one does not
        {"other {\n  X=\"1\"\n}\n", "X", ""},                                 // unknown section skipped
        {"user guest {\n  X=\"u\"\n}\n", "X", ""},                            // user unknown: global only
        {"", "X", ""},
    };
    // The rows share one process, so each load must also replace what the row before left behind.
    // The unknown-section row expects "" right after a row that set X to 1, and would fail on a
    // leftover value.
    for (const ParseCase &c : cases) {
        load(c.file);
        EXPECT_STREQ(config_getoption(c.option), c.expected) << c.file;
    }
}

// The deepest matching directory section supplies the value, and a section matches its own path or
// something below it after a slash.
TEST_F(ConfigTest, DirectorySectionsDeepestWinsAndPrefixNeedsASlash)
{
    load("global {\n  X=\"top\"\n  directory \"{d}/pub\" {\n    X=\"pub\"\n  }\n"
         "  directory \"{d}/pub/x\" {\n    X=\"pubx\"\n  }\n}\n");
    const struct {
        // /pub/x/y has no section of its own and takes the value of /pub/x, the longest match.
        // /pubx begins with the text /pub, but the next character is x and not a slash, so it
        // falls back to the global value.
        const char *where, *expected;
    } cases[] = {{"/pub", "pub"}, {"/pub/x", "pubx"}, {"/pub/x/y", "pubx"}, {"/pubx", "top"}, {"", "top"}};
    for (const auto &c : cases) {
        in(c.where);
        EXPECT_STREQ(config_getoption("X"), c.expected) << c.where;
    }
}

// A directory header without a path acts as an empty prefix. It matches in /pubx, which the file
// never mentions, and still goes before the option written directly in the global section.
TEST_F(ConfigTest, EmptyDirectoryPathMatchesEverywhere)
{
    load("global {\n  X=\"top\"\n  directory {\n    X=\"any\"\n  }\n}\n");
    in("/pubx");
    EXPECT_STREQ(config_getoption("X"), "any");
}

// The header with the open quote takes its whole sub-section with it, up to the closing brace. X
// therefore stays at the global value even in /pub, while Y after that brace is still read as a
// global option.
TEST_F(ConfigTest, DirectoryWithUnclosedQuoteIsDropped)
{
    load("global {\n  X=\"top\"\n  directory \"{d}/pub {\n    X=\"pub\"\n  }\n  Y=\"after\"\n}\n");
    in("/pub");
    EXPECT_STREQ(config_getoption("X"), "top");
    EXPECT_STREQ(config_getoption("Y"), "after");
}

TEST_F(ConfigTest, UserBeforeGroupBeforeGlobal)
{
    // UMASK is set at all three levels and G at two, so one file shows both steps of the
    // precedence: user over group for UMASK, group over global for G.
    load("global {\n  UMASK=\"022\"\n  G=\"global\"\n}\n"
         "user guest {\n  UMASK=\"077\"\n}\n"
         "group @0 {\n  UMASK=\"002\"\n  G=\"group\"\n}\n");
    strcpy(login.user, "guest");
    login.userinfo.gid = 0;
    // Called after load, when the group section exists, and before the look-ups that depend on
    // membership.
    expand_groups();
    EXPECT_STREQ(config_getoption("UMASK"), "022");  // userinfo_set is 0
    login.userinfo_set = true;
    EXPECT_STREQ(config_getoption("UMASK"), "077");
    EXPECT_STREQ(config_getoption("G"), "group");     // member through the primary group id
    // With the capital G the user section no longer applies, and group id 12345 takes the user out
    // of group @0 as well. Both steps fail and UMASK comes from the global section. Option names,
    // by contrast, ignore case.
    strcpy(login.user, "Guest");                        // user names are compared exactly
    login.userinfo.gid = 12345;
    EXPECT_STREQ(config_getoption("UMASK"), "022");
}

// Membership can come from a listed account, from a name in a listed group's member list, or from
// the user's primary group id being that of a listed group.
TEST_F(ConfigTest, GroupMembershipTable)
{
    // dave is not among the members, so he can belong to this group only through its id: gid 10
    // matches and gid 11 does not, even with both lists filled.
    const group_record wheel{"wheel", "x", 10, {"alice", "bob"}};
    const account_record carol{"carol", "x", 1003, 1003, "", "/home/carol", "/bin/sh"};
    struct {
        const char *who;
        gid_t gid;
        bool with_users, with_groups, member;
    } cases[] = {
        {"carol", 1, true, false, true},    // listed account
        {"alice", 1, false, true, true},    // member name of a listed group
        {"dave", 10, false, true, true},    // primary group of the user
        {"dave", 11, true, true, false},
        {"dave", 10, false, false, false},  // no groups: not a member
    };
    for (const auto &c : cases) {
        // A new group for each row, so that lists filled for one row do not make the user of the
        // next a member.
        config_group g;
        if (c.with_users)
            g.users.push_back(carol);
        if (c.with_groups)
            g.groups.push_back(wheel);
        strcpy(login.user, c.who);
        login.userinfo.gid = c.gid;
        EXPECT_EQ(config_user_in_group(g), c.member) << c.who;
    }
}

// The user is a member and stands in /pub, where the sub-section would match, yet the global value
// is returned: a group section without options of its own is not searched for directory entries.
TEST_F(ConfigTest, GroupSectionWithOnlyDirectoryEntriesIsPassedOver)
{
    load("global {\n  X=\"global\"\n}\ngroup root {\n  directory \"{d}/pub\" {\n    X=\"group\"\n  }\n}\n");
    // The account is put into the parsed section by hand, which makes root a member without going
    // through expand_groups.
    config_groups[0].users.push_back(account_record{"root", "x", 0, 0, "", "/root", "/bin/sh"});
    strcpy(login.user, "root");
    login.userinfo_set = true;
    in("/pub");
    EXPECT_STREQ(config_getoption("X"), "global");
}

// A re-read changes the values of certain options that were present at start-up. It adds no new
// ones, and the numeric settings in opts are worked out again.
TEST_F(ConfigTest, RereadUpdatesGlobalOptionsInPlace)
{
    load("global {\n  HELLO_STRING=\"old\"\n  PORT=\"21\"\n  XFER_BUFSIZE=\"1000\"\n  CONTROL_TIMEOUT=\"5\"\n}\n");
    const char *before = config_getoption("HELLO_STRING");
    // The file is rewritten by hand because load would call config_init and build the
    // configuration anew instead of re-reading it.
    FILE *f = fopen(configpath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("global {\n  HELLO_STRING=\"new\"\n  PORT=\"2121\"\n  QUIT_MSG=\"added\"\n"
          "  CONTROL_TIMEOUT=\"-4\"\n  DATA_TIMEOUT=\"7\"\n  directory \"/x\" {\n    DENY_LOGIN=\"yes\"\n  }\n}\n", f);
    fclose(f);
    // A value that neither file nor default would give, so the 64000 expected below can only have
    // been set by the re-read.
    opts.xfer_bufsize = 1;
    Reread_Config_File();
    EXPECT_STREQ(config_getoption("HELLO_STRING"), "new");
    EXPECT_EQ(config_getoption("HELLO_STRING"), before);  // same buffer, updated in place
    EXPECT_STREQ(config_getoption("PORT"), "21");          // not a re-read option
    EXPECT_STREQ(config_getoption("QUIT_MSG"), "");         // not there at start-up: not added
    EXPECT_EQ(opts.xfer_bufsize, 64000);                    // XFERBUFSIZE, not XFER_BUFSIZE
    // The start-up file had CONTROL_TIMEOUT, so its new value -4 is taken up, but a negative
    // timeout is not used and 300 stands in its place.
    EXPECT_EQ(opts.control_timeout, 300);
    EXPECT_EQ(opts.data_timeout, 100);                      // DATA_TIMEOUT was not in the start-up file
}

TEST_F(ConfigTest, RereadOfAMissingFileChangesNothing)
{
    load("global {\n  HELLO_STRING=\"old\"\n}\n");
    unlink(configpath.c_str());
    // 42 is a marker. A re-read that finds its file sets this timeout afresh, as the test before
    // shows, so an unchanged 42 means that the missing file stopped the work before the settings
    // were touched.
    opts.control_timeout = 42;
    Reread_Config_File();
    EXPECT_STREQ(config_getoption("HELLO_STRING"), "old");
    EXPECT_EQ(opts.control_timeout, 42);
}

// The value is read as octal. Text without a leading octal digit counts as 0, a missing option
// gives 022, and so does a number that turns negative: 37777777777 octal is 2^32 - 1, which is -1
// in 32 bits.
TEST_F(ConfigTest, UmaskTable)
{
    const struct {
        const char *file;
        mode_t mask;
    } cases[] = {
        {"global {\n  UMASK=\"0777\"\n}\n", 0777},
        {"global {\n  UMASK=\"002\"\n}\n", 002},
        {"global {\n  UMASK=\"abc\"\n}\n", 0},
        {"global {\n}\n", 022},
        {"global {\n  UMASK=\"37777777777\"\n}\n", 022},  // negative in 32 bits
    };
    // The mask can be read only by setting it, so this call both fetches the old mask for the end
    // of the test and starts the first row from 0.
    const mode_t saved = umask(0);
    for (const auto &c : cases) {
        load(c.file);
        new_umask();
        // Reading the mask puts it back to 0, so a row whose new_umask did nothing would show 0
        // and not the mask of the row before.
        const mode_t now = umask(0);
        EXPECT_EQ(now, c.mask) << c.file;
    }
    umask(saved);
}

TEST_F(ConfigTest, NegativeUmaskIsLogged)
{
    // Set before log_init, and taken away again after log_end so that later tests do not run with
    // it.
    setenv("GATEWAY_ROOT", dir.c_str(), 1);
    load("global {\n  UMASK=\"-1\"\n  LOGFILE=\"{d}/text.log\"\n}\n");
    // The log has to be open before new_umask runs, because the message under test is written
    // there.
    log_init(option_text(option::LOGFILE));
    const mode_t saved = umask(0);
    new_umask();
    // One call does two things: it returns the mask new_umask set, for the comparison, and
    // restores the one the process had before.
    EXPECT_EQ(umask(saved), 022);
    // The log is ended before the file is opened for reading, so the line is looked for only when
    // logging is over.
    log_end();
    unsetenv("GATEWAY_ROOT");
    FILE *f = fopen((dir + "/text.log").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    unlink((dir + "/text.log").c_str());
    unlink((dir + "/var/corvad.status").c_str());
    const std::string text = line;
    // The front of a log line is left out of the comparison; only the end, from the closing
    // bracket on, is fixed text.
    const std::string tail = "]: Error with umask value. Setting to 022.\n";
    // Without this check a shorter line would make the subtraction below wrap round, and substr
    // would throw instead of the test failing with a message.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

namespace {

// An empty expected list means that the file must give no problem at all, so such rows guard
// against false reports.
struct CheckCase {
    std::string file;
    // "line:words of the reason", one per expected problem, in order.
    std::vector<std::string> expected;
};

TEST_F(ConfigTest, CheckReportsEveryIgnoredLine)
{
    // Longer than the 511 characters a line may have, so the row built with it is reported. The
    // PORT line after it must not be reported as well.
    const std::string long_value(600, 'v');
    const CheckCase cases[] = {
        {"global {\n  PORT=\"21\"\n  DENY_LOGIN=\"yes\"\n}\n", {}},
        {"# a comment\n\nglobal {\n  HELLO_STRING=\"a # b\"  # c\n\n  directory \"/pub\" {\n"
         "    ALLOWCOMMAND_DELE=\"no\"\n  }\n}\nuser guest {\n  UMASK=\"002\"\n}\n"
         "group @staff {\n  ALLOWCOMMAND_stor=\"no\"\n}\n",
         {}},
        {"global {\n  DENY_LOGIN =\"yes\"\n}\n", {"2:a blank in the option name 'DENY_LOGIN '"}},
        {"global {\n  DENY_LOGIN='yes'\n  PORT=21\n  UMASK=\n}\n",
         {"2:the value of DENY_LOGIN is not in double quotes", "3:the value of PORT is not in double quotes"}},
        {"global { # main\n  DENY_LOGIN=\"yes\"\n}\n",
         {"1:a comment on the line of 'global {'", "2:inside the unrecognised section of line 1",
          "3:inside the unrecognised section of line 1"}},
        {"global {\r\n  PORT=\"21\"\r\n}\r\n", {"1:a CR before the line end",
                                               "2:inside the unrecognised section of line 1",
                                               "3:inside the unrecognised section of line 1"}},
        {"global {\n}\nUser guest {\n  DENY_LOGIN=\"no\"\n}\n",
         {"3:section keywords are lower case", "4:inside the unrecognised section of line 3",
          "5:inside the unrecognised section of line 3"}},
        {"global {\n  DENY_LOGN=\"yes\"\n  ALLOWCOMMAND_FOO=\"no\"\n  just words\n}\n",
         {"2:unknown option 'DENY_LOGN'", "3:unknown option 'ALLOWCOMMAND_FOO'", "4:no '='"}},
        {"global {\n  PORT=\"21\"\n  port=\"22\"\n}\n", {"3:repeats port of line 2: only the first counts"}},
        {"global {\n  PORT=\"21\" }\n  UMASK=\"0\"\n}\n",
         {"2:text beside '}'", "3:outside any section", "4:'}' closes no section"}},
        {"global {\n  directory \"/pub {\n    UMASK=\"0\"\n  }\n  PORT=\"21\"\n}\n",
         {"2:the directory path has no closing double quote",
          "3:inside the dropped directory sub-section of line 2"}},
        {"global {\n  HELLO_STRING=\"a # b\n}\n", {"2:a double quote before '#' is not closed"}},
        {"global {\n  PORT=\"1\"\n  directory \"/a\" {\n    UMASK=\"0\"\n  }\n}\nglobal {\n  PORT=\"2\"\n}\n",
         {"2:replaced by the global section of line 7"}},
        {"global {\n  user guest {\n  PORT=\"21\"\n}\n", {"2:a section cannot open inside another one"}},
        {"global {\n}\ngroup staff {\n  directory \"/a\" {\n    UMASK=\"0\"\n  }\n}\n",
         {"3:the group section has options only in directory sub-sections"}},
        {"user guest  {\n}\nuser  {\n}\n", {"1:the user name 'guest ' holds a blank",
                                           "3:a user section without a name"}},
        {"PORT=\"21\"\nglobal {\n}\n", {"1:outside any section"}},
        {std::string("global {\n  HELLO_STRING=\"") + long_value + "\"\n  PORT=\"21\"\n}\n",
         {"2:longer than 511 characters"}},
        // A typo is told with the name it probably meant.
        {"global {\n  XFER_BUFSZ=\"4096\"\n  ALLOWCOMMAND_DEL=\"no\"\n  FROBNICATE=\"1\"\n}\n",
         {"2:unknown option 'XFER_BUFSZ'; did you mean XFER_BUFSIZE?",
          "3:unknown option 'ALLOWCOMMAND_DEL'; did you mean ALLOWCOMMAND_DELE?",
          "4:unknown option 'FROBNICATE'"}},
        // Values corvad reads otherwise than written, in any section.
        {"global {\n  CONTROL_TIMEOUT=\"5m\"\n  DO_CHROOT=\"true\"\n}\nuser guest {\n  UMASK=\"0o22\"\n}\n",
         {"2:CONTROL_TIMEOUT '5m' is not a number: corvad uses 5",
          "3:DO_CHROOT 'true' is neither yes nor no",
          "6:UMASK '0o22' is not an octal mask from 000 to 777: corvad uses 000"}},
        // Sections the file ends inside of.
        {"global {\n  PORT=\"21\"\n  directory \"/pub\" {\n    UMASK=\"0\"\n",
         {"1:the section is not closed", "3:the section is not closed"}},
        {"user guest {\n  PORT=\"21\"\n", {"1:the section is not closed"}},
    };
    for (const CheckCase &c : cases) {
        // load writes the file and runs config_init on it, which fills config_problems. The
        // config_check below then reads the same file independently, and the two results are
        // compared at the end of the row.
        load(c.file);
        const std::vector<config_problem> problems = config_check(configpath);
        std::vector<std::string> got;
        for (const config_problem &p : problems) {
            EXPECT_EQ(p.file, configpath);
            got.push_back(std::to_string(p.line) + ":" + p.reason);
        }
        // Stops the test when the counts differ, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.file << "\n" << ::testing::PrintToString(got);
        // Only the first part of each text is compared, over the length of the expected one, so a
        // row may leave off the rest of a long reason. The line number and the order still have to
        // match.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].compare(0, c.expected[i].size(), c.expected[i]), 0) << c.file << "\n" << got[i];
        // config_init finds the same problems and keeps them for the log.
        ASSERT_EQ(config_problems.size(), problems.size());
    }
}

TEST_F(ConfigTest, ProblemsNameTheirKindAndOption)
{
    load("global {\n  XFER_BUFSZ=\"1\"\n  PORT =\"2\"\n  UMASK=0\n  UMASK=\"1\"\n  junk\n}\nUser x {\n}\n");
    const struct {
        unsigned line;
        config_problem_kind kind;
        const char *option;
    } expected[] = {
        {2, config_problem_kind::unknown_option, "XFER_BUFSZ"},
        {3, config_problem_kind::blank_in_name, "PORT "},
        {4, config_problem_kind::unquoted_value, "UMASK"},
        {5, config_problem_kind::repeated_option, "UMASK"},
        {6, config_problem_kind::no_equals, ""},
        {8, config_problem_kind::unrecognised_section, ""},
        {9, config_problem_kind::in_unrecognised_section, ""},
    };
    ASSERT_EQ(config_problems.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(config_problems[i].line, expected[i].line);
        EXPECT_EQ(config_problems[i].kind, expected[i].kind) << i;
        EXPECT_EQ(config_problems[i].option, expected[i].option);
    }
    // Checking another path leaves config_problems alone, so the suggestion read next still
    // belongs to the file loaded above.
    EXPECT_EQ(config_check(dir + "/missing.conf")[0].kind, config_problem_kind::unreadable);
    EXPECT_EQ(config_problems[0].suggestion, "XFER_BUFSIZE");

    load("global {\n  UMASK=\"abc\"\n}\n}\nuser x {\n");
    ASSERT_EQ(config_problems.size(), 3u);
    EXPECT_EQ(config_problems[0].kind, config_problem_kind::bad_value);
    EXPECT_EQ(config_problems[0].option, "UMASK");
    EXPECT_EQ(config_problems[1].kind, config_problem_kind::stray_brace);
    EXPECT_EQ(config_problems[2].kind, config_problem_kind::unclosed_section);
    EXPECT_EQ(config_problems[2].line, 5u);
}

TEST_F(ConfigTest, ModelKeepsTheFileLines)
{
    load("# head\nglobal {\n  PORT=\"21\"\n  directory \"/pub\" {\n    UMASK=\"0\"\n  }\n}\n"
         "user guest {\n\n  UMASK=\"2\"\n}\ngroup staff {\n  UMASK=\"3\"\n}\n");
    EXPECT_EQ(config_global.line, 2u);
    // at() throws when an entry is missing, which fails the test instead of reading past the end
    // of the vector.
    EXPECT_EQ(config_global.entries.at(0).line, 3u);
    EXPECT_EQ(config_global.directories.at(0).line, 4u);
    EXPECT_EQ(config_global.directories.at(0).entries.at(0).line, 5u);
    EXPECT_EQ(config_users.at(0).body.line, 8u);
    EXPECT_EQ(config_users.at(0).body.entries.at(0).line, 10u);
    EXPECT_EQ(config_groups.at(0).body.line, 12u);
    EXPECT_EQ(config_groups.at(0).body.entries.at(0).line, 13u);
}

TEST_F(ConfigTest, CheckOfAFileThatCannotBeRead)
{
    const std::vector<config_problem> problems = config_check(dir + "/missing.conf");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 0u);
    EXPECT_EQ(problems[0].reason, "cannot be read: No such file or directory");
}

TEST_F(ConfigTest, CheckChangesNoSetting)
{
    load("global {\n  PORT=\"21\"\n}\n");
    const std::string other = dir + "/other.conf";
    FILE *f = fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("global {\n  PORT=\"99\"\n  DENY_LOGN=\"yes\"\n}\n", f);
    fclose(f);
    EXPECT_EQ(config_check(other).size(), 1u);
    unlink(other.c_str());
    EXPECT_STREQ(config_getoption("PORT"), "21");
    // The problems found in the other file went only into the returned vector, and the list kept
    // from the loaded file stays empty.
    EXPECT_TRUE(config_problems.empty());
}

}  // namespace
