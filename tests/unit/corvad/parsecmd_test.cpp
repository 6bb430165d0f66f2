// parsecmd: matching, the ALLOWCOMMAND_ switches, the state gate, and the
// replies of the control layer's own commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvad/base/config.h"
#include "corvad/base/session_state.h"
#include "corvad/protocol/commands.h"

namespace {

// Runs parsecmd on `line` and returns what it sent on the control
// connection (descriptor 2), CR LF line ends included.
std::string dispatch(const char *line)
{
    // Nothing reads the pipe until parsecmd has returned, so a reply has to fit into the pipe's
    // buffer; a larger one would block the write for good.
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    const int saved = dup(2);
    dup2(pipefd[1], 2);
    // Descriptor 2 is now the only write end. Restoring it after the call closes that end, which
    // lets the read loop see end of file instead of waiting.
    close(pipefd[1]);
    // parsecmd takes a writable string, so it gets a copy with its terminator rather than the
    // caller's literal.
    std::vector<char> copy(line, line + strlen(line) + 1);
    parsecmd(copy.data());
    dup2(saved, 2);
    close(saved);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    close(pipefd[0]);
    return out;
}

void load_config(const char *text)
{
    char path[] = "/tmp/corvad-parsecmd-XXXXXX";
    const int fd = mkstemp(path);
    // A failed ASSERT returns from this helper only, which must therefore be void; the calling
    // test goes on.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fd);
    configpath = path;
    config_init();
    unlink(path);
}

// The state is a plain number cast to session_state. By the replies in the table, 0 still expects
// USER, 1 expects PASS, and 2 lets ordinary commands run.
struct DispatchCase {
    int session_state;
    const char *line;
    const char *reply;
};

class ParsecmdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Configuration is shared by the whole process, so it is loaded again before each test;
        // the two spellings of "no" show that the value's case does not matter.
        load_config("global {\n  ALLOWCOMMAND_NOOP=\"no\"\n  ALLOWCOMMAND_PWD=\"No\"\n}\n");
        login.userinfo_set = false;
    }
};

TEST_F(ParsecmdTest, Table)
{
    const DispatchCase cases[] = {
        {0, "SYST", "215 UNIX Type: L8\r\n"},
        {0, "syst", "215 UNIX Type: L8\r\n"},
        {0, "SYSTEM", "215 UNIX Type: L8\r\n"},           // prefix match, argument EM
        {0, "NOO", "500 Unknown command: \"NOO\"\r\n"},
        {0, "", "500 Unknown command: \"\"\r\n"},
        {0, "ALLO 5", "503 USER expected.\r\n"},
        {1, "ALLO 5", "503 PASS expected.\r\n"},
        {2, "ALLO 5", "200 OK\r\n"},
        {2, "RNTO x", "503 RNFR before RNTO expected.\r\n"},
        {3, "RNTO x", "550 Error: No such file or directory.\r\n"},  // no source here
        // The switch comes before the state gate and ignores the case.
        {0, "NOOP", "550 The command 'NOOP' is disabled.\r\n"},
        {2, "noop", "550 The command 'NOOP' is disabled.\r\n"},
        {2, "PWD", "550 The command 'PWD' is disabled.\r\n"},
        {2, "XPWD", "257 \"\" is the current working directory.\r\n"},  // its own switch
        {0, "\tS\x01YST", "215 UNIX Type: L8\r\n"},       // control bytes removed first
        {2, "SITE help", "211-Possible usages for SITE command:\r\n"
                         "211-site chmod <mask> <filename>\r\n"
                         "211-site chown <owner> <filename>\r\n"
                         "211 site md5 <filename>\r\n"},
        {2, "SITE HELP", "211-Possible usages for SITE command:\r\n"
                         "211-site chmod <mask> <filename>\r\n"
                         "211-site chown <owner> <filename>\r\n"
                         "211 site md5 <filename>\r\n"},
        {2, "SITE md5 a b", "550 Unknown command: 'SITE md5 a b'.\r\n"},
        {2, "SITE chmod", "550 Unknown command: 'SITE chmod'.\r\n"},
        {2, "HELP retr", "214 Syntax: <sp> pathname\r\n"},
        {2, "HELP EPSV", "214 Syntax: (returns address/post)\r\n"},
        {2, "USER x", "503 Username already given.\r\n"},
    };
    for (const DispatchCase &c : cases) {
        // Set again for every row, because the rows share one login and a command may depend on
        // the state.
        login.state = static_cast<session_state>(c.session_state);
        EXPECT_EQ(dispatch(c.line), c.reply) << "state " << c.session_state << ": " << c.line;
    }
}

TEST_F(ParsecmdTest, ReturnsOneOnlyForRefusals)
{
    char refused[] = "NOOP";
    char unknown[] = "XYZZY";
    char ran[] = "SYST";
    login.state = session_state::connected;
    const int saved = dup(2);
    // Only return values matter here, so the replies are discarded. Assertion failures go to
    // standard output and stay visible.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    EXPECT_EQ(parsecmd(refused), 1);
    // An unknown command returns 0 although it sends a 500 reply; 1 is kept for known commands
    // that are switched off or, like ALLO below, not allowed in the current state.
    EXPECT_EQ(parsecmd(unknown), 0);
    EXPECT_EQ(parsecmd(ran), 0);
    char gated[] = "ALLO";
    EXPECT_EQ(parsecmd(gated), 1);
    dup2(saved, 2);
    close(saved);
    close(null);
}

TEST_F(ParsecmdTest, FeatListsTwelveExtensions)
{
    login.state = session_state::logged_in;
    // Only the first and last lines carry the code 211; the twelve between them start with a
    // blank.
    EXPECT_EQ(dispatch("FEAT"),
              "211-Extensions supported:\r\n XPWD\r\n EPRT\r\n EPSV\r\n ALLO\r\n APPE\r\n MDTM\r\n"
              " XCWD\r\n XCUP\r\n XMKD\r\n XRMD\r\n REST STREAM\r\n SIZE\r\n211 End\r\n");
}

TEST_F(ParsecmdTest, HelpListsAllRowsInOrder)
{
    login.state = session_state::logged_in;
    const std::string out = dispatch("HELP");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(out.rfind("214-The following commands are recognized.\r\n214-USER\r\n214-PASS\r\n214-XPWD\r\n", 0), 0u);
    EXPECT_NE(out.find("214-ADMIN_LOGIN\r\n214-MGET\r\n214-MPUT\r\n214 End of help\r\n"), std::string::npos);
    size_t lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    // A heading, 39 command rows and the closing line.
    EXPECT_EQ(lines, 41u);
}

TEST_F(ParsecmdTest, SiteDisabledCoversHelp)
{
    // Replaces the fixture's configuration, under which SITE help is answered; the switch is thus
    // checked before the subcommand.
    load_config("global {\n  ENABLE_SITE=\"NO\"\n}\n");
    login.state = session_state::logged_in;
    EXPECT_EQ(dispatch("SITE help"), "550 SITE commands are disabled.\r\n");
}

TEST_F(ParsecmdTest, LongReplyIsCutTo255Characters)
{
    login.state = session_state::connected;
    const std::string line(300, 'Z');
    // Uncut, the text would have 323 characters: 22 up to the opening quote, 300 Z and the closing
    // quote. The limit applies before the line end is added, so 255 characters plus CR LF give
    // 257.
    const std::string out = dispatch(line.c_str());
    ASSERT_EQ(out.size(), 257u);
    EXPECT_EQ(out.substr(255), "\r\n");
}

}  // namespace
