// The AT transport against a socket standing in for the card's port, with a fast tick.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "tessard/core/at_stream.h"
#include "tessard/core/at_tables.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_limits.h"
#include "tessard/core/daemon_state.h"
#include "tests/unit/temp_root.h"

namespace {

// Time-outs are counted in these ticks. At 10 ms each, a time-out of 3 takes about 30 ms.
void fast_tick(int)
{
    g_wait_ticks = g_wait_ticks + 1;
}

std::string read_file(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

class Transport : public ::testing::Test {
  protected:
    void SetUp() override
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // The transport gets one end of the pair as its card port, and the test plays the card on
        // the other.
        g_card_fd = sv[0];
        card_ = sv[1];
        // The transport and the report handler are global, so what an earlier test left in them
        // has to go.
        ats_transport_reset();
        ats_set_report_handler(nullptr);
        // With the signal ignored, a write to a closed peer fails with EPIPE instead of ending the
        // test process.
        signal(SIGPIPE, SIG_IGN);
        // A 10 ms tick, installed like the daemon's: interrupted reads are not restarted.
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_handler = fast_tick;
        // The handler must be in place before the timer starts, because the default action of
        // SIGALRM ends the process.
        sigaction(SIGALRM, &act, nullptr);
        const itimerval tick = {{0, 10000}, {0, 10000}};
        setitimer(ITIMER_REAL, &tick, nullptr);
    }

    void TearDown() override
    {
        // A zero interval stops the timer, so no tick falls into the closing that follows.
        const itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        ats_close_card_port();
        // A test that closed the card's end itself sets card_ to -1, which prevents a second close
        // of the same number.
        if (card_ >= 0)
            close(card_);
    }

    // A new port with nothing on it, and a transport that has seen nothing.
    void fresh_port()
    {
        ats_close_card_port();
        close(card_);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        g_card_fd = sv[0];
        card_ = sv[1];
        ats_transport_reset();
    }

    // The card's answer, waiting before the command is even written.
    void card_says(const std::string &bytes)
    {
        ASSERT_EQ(write(card_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the daemon wrote to the card so far.
    std::string card_got()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        // MSG_DONTWAIT ends the loop once nothing is waiting. Reading also consumes the bytes, so
        // each call returns only what was written since the last one.
        while ((n = recv(card_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

    static ats_cmd_msg command(const char *cmd, const char *match, int32_t timeout = 3)
    {
        ats_cmd_msg msg;
        ats_cmd_msg_init(msg, cmd, match, timeout);
        return msg;
    }

    int card_ = -1;
    gw_test::temp_root tree_{"tessard-transport", gw_test::temp_root::gateway_root, {"/tmp/atrsp"}};
    const std::string root_ = tree_.dir();
};

TEST_F(Transport, CommandIsWrittenWithCrAndTheAnswerCollected)
{
    // The transport drops the line ends and blank lines, keeps the line that fits the match text,
    // and stops at OK. So text holds "+CSQ: 20,99" with neither the CR LF nor the final result.
    card_says("\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    ats_cmd_msg msg = command("AT+CSQ", "+CSQ");
    int err = -1;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(card_got(), "AT+CSQ\r");
    EXPECT_EQ(msg.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(msg.rsp.text, "+CSQ: 20,99");
    EXPECT_STREQ(msg.rsp.match, "+CSQ");
}

// An error from the card is not a system error: the call returns -1 but err is set to 0. The
// card's own result line becomes the response text.
TEST_F(Transport, ErrorResultsReturnMinusOneWithTheirStatus)
{
    card_says("\r\n+CME ERROR: 10\r\n");
    ats_cmd_msg msg = command("AT+CPIN?", "+CPIN");
    int err = -1;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_CME_ERROR);
    EXPECT_STREQ(msg.rsp.text, "+CME ERROR: 10");
}

TEST_F(Transport, CommandTextIsCutAt510Characters)
{
    card_says("OK\r\n");
    ats_cmd_msg msg = command(std::string(511, 'A').c_str(), "+X");
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    // 511 characters go in and 510 come out, followed by the CR, which is not part of the limit.
    EXPECT_EQ(card_got(), std::string(510, 'A') + "\r");
}

// The refusal comes before anything is written, so the card never starts an answer that a later
// command would have to sort out.
TEST_F(Transport, MessageListingIsRefusedUnwritten)
{
    ats_cmd_msg msg = command("AT+CMGL=4", "+CMGL");
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED);
    EXPECT_EQ(msg.rsp.trailer, 0);
    EXPECT_EQ(card_got(), "");
}

TEST_F(Transport, SilentCardTimesOutAfterItsTicks)
{
    ats_cmd_msg msg = command("AT", "+X", 2);
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_TIMEOUT);
    EXPECT_EQ(err, ATS_ERR_TIMEOUT);
    // The wait ends when the count passes the limit, so a time-out of 2 ends at tick 3.
    EXPECT_EQ(g_wait_ticks, 3);
}

TEST_F(Transport, NoTimeOutIsLongerThanTheCap)
{
    struct row {
        int32_t asked;
        int32_t used;
    };
    // Values above the cap are lowered to it, smaller ones are kept, and 0 stands for 30 ticks.
    const row rows[] = {{1000000000, ATS_TIMEOUT_CAP}, {ATS_TIMEOUT_CAP + 1, ATS_TIMEOUT_CAP},
                        {ATS_TIMEOUT_CAP, ATS_TIMEOUT_CAP}, {5, 5}, {0, 30}};
    for (const row &r : rows)
        EXPECT_EQ(ats_wait_limit(r.asked), r.used) << r.asked;

    // A card that never answers: the wait ends after the cap, not after 10^9 ticks.
    ats_cmd_msg msg = command("AT", "+X", 1000000000);
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_TIMEOUT);
    EXPECT_EQ(err, ATS_ERR_TIMEOUT);
    // The cap is also written back into the message, so the caller sees the limit that was really
    // used.
    EXPECT_EQ(msg.timeout, ATS_TIMEOUT_CAP);
    // Ends in the tick after the last one allowed (a busy host may merge two).
    EXPECT_GT(g_wait_ticks, ATS_TIMEOUT_CAP);
    EXPECT_LE(g_wait_ticks, ATS_TIMEOUT_CAP + 2);
}

TEST_F(Transport, WriteToACardThatStoppedReadingTimesOut)
{
    // The card reads nothing: fill the port until a write would block.
    const int flags = fcntl(g_card_fd, F_GETFL);
    // The port is non-blocking only while it is being filled. The old flags come back afterwards,
    // so the transport meets a port on which a plain write would block.
    ASSERT_EQ(fcntl(g_card_fd, F_SETFL, flags | O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    while (write(g_card_fd, filler.data(), filler.size()) > 0) {
    }
    // EAGAIN shows that the loop ended because the port was full and not for another reason.
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(g_card_fd, F_SETFL, flags), 0);

    struct row {
        const char *cmd;
        bool two_part;
    };
    // Both ways of sending must keep their limit while writing, not only while waiting for an
    // answer.
    const row rows[] = {{"AT+CSQ", false}, {"AT+CMGS=20\r0011AABB\x1a", true}};
    for (const row &r : rows) {
        ats_cmd_msg msg = command(r.cmd, "+X", 2);
        int err = 0;
        EXPECT_EQ(r.two_part ? ats_send_two_part(&msg, &err) : at_send_normal_cmd_msg(&msg, &err),
                  -1)
            << r.cmd;
        EXPECT_EQ(err, ATS_ERR_TIMEOUT) << r.cmd;
        EXPECT_EQ(msg.rsp.status, ATS_RSP_TIMEOUT) << r.cmd;
        EXPECT_EQ(msg.rsp.trailer, 0) << r.cmd;
        // The limit of 2 ends at tick 3; one more is allowed for a busy host.
        EXPECT_GT(g_wait_ticks, 2) << r.cmd;
        EXPECT_LE(g_wait_ticks, 4) << r.cmd;
    }

    // Once the card reads again, commands go through.
    card_got();
    card_says("\r\nOK\r\n");
    ats_cmd_msg msg = command("AT", "+X");
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
}

TEST_F(Transport, ZeroTimeOutWaits30TicksAndEmptyMatchWaitsForRepCmd)
{
    // "+X: 1" would be data for "+X"; with no match text it is a dropped + line.
    card_says("\r\n+X: 1\r\n");
    ats_cmd_msg msg = command("AT", "", 0);
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_TIMEOUT);
    // A time-out of 0 means 30 ticks, and the wait ends in the one after.
    EXPECT_EQ(g_wait_ticks, 31);
    // An empty match text is replaced by "REP_CMD", which the line "+X: 1" does not contain, so
    // the response text stays empty.
    EXPECT_STREQ(msg.rsp.match, "REP_CMD");
    EXPECT_STREQ(msg.rsp.text, "");
}

TEST_F(Transport, EndOfFileMeansTheCardHasGone)
{
    close(card_);
    // Tells TearDown that this end is already closed.
    card_ = -1;
    ats_cmd_msg msg = command("AT", "+X");
    int err = 0;
    // The write may succeed or fail with EPIPE; either way the card is gone or the
    // command unwritten.
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_TRUE((err == ENODEV && msg.rsp.status == ATS_RSP_DEVICE_GONE) ||
                (err == EPIPE && msg.rsp.status == ATS_RSP_NOT_SUPPORTED))
        << err << " " << msg.rsp.status;
    EXPECT_EQ(msg.rsp.trailer, 0);
}

TEST_F(Transport, ClosedPortIsADeviceGone)
{
    ats_close_card_port();
    ats_cmd_msg msg = command("AT", "+X");
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    // No descriptor is left to give an error, so the transport reports ENODEV itself.
    EXPECT_EQ(err, ENODEV);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_DEVICE_GONE);
}

TEST_F(Transport, FileModeWritesDataLinesToTheResponseFile)
{
    card_says("\r\n^PNN: 1,\"Net\"\r\n\r\n^PNN: 2,\"Other\"\r\n\r\nOK\r\n");
    ats_cmd_msg msg = command("AT^PNN=?", "^PNN:");
    msg.file_mode = 1;
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    // The file name is the match text without its first character: "^PNN:" becomes "PNN:". In file
    // mode the response text holds this path instead of the data.
    const std::string path = root_ + "/tmp/atrsp/PNN:";
    EXPECT_EQ(std::string(msg.rsp.text), path);
    // Data lines are stored each with its CR LF; the blank lines between them and the final OK are
    // left out.
    EXPECT_EQ(read_file(path), "^PNN: 1,\"Net\"\r\n^PNN: 2,\"Other\"\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask can only be read by setting it. The call returns the mask that was in force when the
    // file was made, and 022 stays set afterwards.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(022)));
}

// A data line arrives before the ERROR, so a file may already have been started by then. A failed
// command must not leave a partial one behind.
TEST_F(Transport, FileModeFailureLeavesNoFile)
{
    card_says("\r\n^PNN: 1,\"Net\"\r\n\r\nERROR\r\n");
    ats_cmd_msg msg = command("AT^PNN=?", "^PNN:");
    msg.file_mode = 1;
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_ERROR);
    EXPECT_EQ(read_file(root_ + "/tmp/atrsp/PNN:"), "<missing>");
}

TEST_F(Transport, ResponseFileThatCannotBeMadeFailsTheCommandAtItsFinalResult)
{
    // The response directory is fine, but the file cannot be opened in it
    // (a directory of that name): the command still takes its own answer
    // up to its final result and fails, and the next command gets its own.
    struct row {
        const char *name;
        const char *answer;
        int32_t status;
        const char *text;
    };
    const row rows[] = {
        {"data and OK", "\r\n^PNN: 1,\"Net\"\r\n\r\n^PNN: 2,\"Other\"\r\n\r\nOK\r\n",
         ATS_RSP_ERROR, ""},
        {"OK alone", "\r\nOK\r\n", ATS_RSP_ERROR, ""},
        {"the card's error", "\r\n+CME ERROR: 10\r\n", ATS_RSP_CME_ERROR, "+CME ERROR: 10"},
    };
    const std::string blocked = root_ + "/tmp/atrsp/PNN:";
    // A directory under the file's name makes the open fail even for root, which a file without
    // write permission would not.
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    for (const row &r : rows) {
        // Both answers wait in the port together. If the first command gave up as soon as its file
        // failed, the next one would read the rest of the first answer as its own.
        card_says(std::string(r.answer) + "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
        ats_cmd_msg msg = command("AT^PNN=?", "^PNN:", 20);
        msg.file_mode = 1;
        int err = 0;
        EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1) << r.name;
        // An OK from the card becomes ATS_RSP_ERROR because the data was lost, while an error from
        // the card keeps its own status and text.
        EXPECT_EQ(msg.rsp.status, r.status) << r.name;
        EXPECT_EQ(err, 0) << r.name;
        EXPECT_STREQ(msg.rsp.text, r.text) << r.name;

        ats_cmd_msg next = command("AT+CSQ", "+CSQ");
        EXPECT_EQ(at_send_normal_cmd_msg(&next, &err), 0) << r.name;
        EXPECT_STREQ(next.rsp.text, "+CSQ: 20,99") << r.name;
        EXPECT_EQ(card_got(), "AT^PNN=?\rAT+CSQ\r") << r.name;
        struct stat st;
        ASSERT_EQ(lstat(blocked.c_str(), &st), 0) << r.name;
        // The clean-up after the failure must not remove what already stood under that name.
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << r.name;
    }
}

TEST_F(Transport, TwoPartSendWhoseResponseFileCannotBeMadeFails)
{
    // "+CMGW" without its first character gives the name CMGW, which the directory made here
    // blocks.
    ASSERT_EQ(mkdir((root_ + "/tmp/atrsp/CMGW").c_str(), 0755), 0);
    card_says("\r\n> \r\n+CMGW: 3\r\n\r\nOK\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    ats_cmd_msg msg = command("AT+CMGW=18\r0011AABB\x1a", "+CMGW", 20);
    msg.file_mode = 1;
    int err = 0;
    EXPECT_EQ(ats_send_two_part(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_ERROR);
    EXPECT_STREQ(msg.rsp.text, "");
    // The answer to this command was queued behind the first one, so it fits only if the failed
    // send read exactly up to its own OK.
    ats_cmd_msg next = command("AT+CSQ", "+CSQ");
    EXPECT_EQ(at_send_normal_cmd_msg(&next, &err), 0);
    EXPECT_STREQ(next.rsp.text, "+CSQ: 20,99");
}

TEST_F(Transport, UnknownFileModeIsRefusedUnwritten)
{
    // Its data lines would have no place to go.
    for (const int32_t mode : {2, -1}) {
        ats_cmd_msg msg = command("AT^PNN=?", "^PNN:");
        msg.file_mode = mode;
        int err = 0;
        EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1) << mode;
        EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED) << mode;
        EXPECT_EQ(msg.rsp.trailer, 0) << mode;
        // The two-part send has to make the same check before its first part goes out, or the card
        // would be left waiting for the second.
        ats_cmd_msg two = command("AT+CMGW=18\r0011AABB\x1a", "+CMGW");
        two.file_mode = mode;
        EXPECT_EQ(ats_send_two_part(&two, &err), -1) << mode;
        EXPECT_EQ(two.rsp.status, ATS_RSP_NOT_SUPPORTED) << mode;
        EXPECT_EQ(card_got(), "") << mode;
    }
}

TEST_F(Transport, FileNamesThatLeaveTheDirectoryAreRefused)
{
    // Without the first character these become "../../etc/x", "a/b", "..", "." and an empty name.
    // None of them is a plain file name inside the response directory.
    const char *matches[] = {"+../../etc/x", "+a/b", "+..", "+.", "+"};
    for (const char *match : matches) {
        ats_cmd_msg msg = command("AT+X", match);
        msg.file_mode = 1;
        int err = 0;
        EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1) << match;
        EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED) << match;
        EXPECT_EQ(card_got(), "") << match;
    }
}

TEST_F(Transport, ResponseFileIsNotOpenedThroughASymbolicLink)
{
    const std::string target = root_ + "/target";
    // The link's target does not exist. An open that followed the link would create it, and the
    // check below would find the file.
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/tmp/atrsp/PNN:").c_str()), 0);
    card_says("\r\n^PNN: 1\r\n\r\nOK\r\n");
    ats_cmd_msg msg = command("AT^PNN=?", "^PNN:", 1);
    msg.file_mode = 1;
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), -1);
    // The command fails at its own final result.
    EXPECT_EQ(msg.rsp.status, ATS_RSP_ERROR);
    EXPECT_STREQ(msg.rsp.text, "");
    EXPECT_EQ(read_file(target), "<missing>");
    struct stat st;
    ASSERT_EQ(lstat((root_ + "/tmp/atrsp/PNN:").c_str(), &st), 0);
    // The link itself must still be there, neither replaced by a file nor removed as a failed
    // response.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Transport, ResponseDirectoryIsMadeWhenMissingAndRefusedWhenNotSafe)
{
    const std::string dir = root_ + "/tmp/atrsp";
    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    struct row {
        const char *name;
        // Each make starts from the plain directory that the previous turn of the loop left, and
        // turns it into the row's case.
        std::function<bool()> make; // false: the row cannot be set up here
        bool used;
    };
    const row rows[] = {
        {"missing", [&] { return rmdir(dir.c_str()) == 0; }, true},
        {"a link to a directory",
         [&] { return rmdir(dir.c_str()) == 0 && symlink(elsewhere.c_str(), dir.c_str()) == 0; },
         false},
        {"a dangling link",
         [&] { return rmdir(dir.c_str()) == 0 && symlink("/nonexistent", dir.c_str()) == 0; },
         false},
        {"a plain file",
         [&] {
             if (rmdir(dir.c_str()) != 0)
                 return false;
             const int fd = open(dir.c_str(), O_WRONLY | O_CREAT, 0644);
             return fd >= 0 && close(fd) == 0;
         },
         false},
        {"another user's", [&] { return geteuid() == 0 && chown(dir.c_str(), 1000, 1000) == 0; },
         false},
    };
    for (const row &r : rows) {
        if (!r.make()) {
            // A case that cannot be set up counts as a failure and is not skipped in silence. That
            // includes the chown row when the test does not run as root.
            ADD_FAILURE() << r.name << ": cannot be set up";
            continue;
        }
        // Only a command that is really sent gets an answer. For a refused one the bytes would
        // stay in the port and reach the next row's command.
        if (r.used)
            card_says("\r\n^PNN: 1\r\n\r\nOK\r\n");
        ats_cmd_msg msg = command("AT^PNN=?", "^PNN:");
        msg.file_mode = 1;
        int err = 0;
        EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), r.used ? 0 : -1) << r.name;
        if (r.used) {
            struct stat st;
            ASSERT_EQ(lstat(dir.c_str(), &st), 0) << r.name;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << r.name;
            // The directory is made with 0755 less the mask in force at that time.
            EXPECT_EQ(st.st_mode & 0777, 0755u & ~static_cast<unsigned>(umask(022))) << r.name;
            EXPECT_EQ(read_file(dir + "/PNN:"), "^PNN: 1\r\n") << r.name;
            EXPECT_EQ(card_got(), "AT^PNN=?\r") << r.name;
        } else {
            EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED) << r.name;
            EXPECT_EQ(card_got(), "") << r.name;
            // For the linked directory this shows that nothing was written through the link.
            EXPECT_EQ(read_file(elsewhere + "/PNN:"), "<missing>") << r.name;
        }
        // Back to a directory of our own for the next row.
        std::error_code gone;
        // remove_all deletes a symbolic link itself and not what it points to, so the other
        // directory survives.
        std::filesystem::remove_all(dir, gone);
        ASSERT_FALSE(gone) << r.name << ": " << gone.message();
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0) << r.name;
    }
}

TEST_F(Transport, TwoPartSendWritesBothLinesWithoutWaiting)
{
    // The prompt is already waiting, followed by the result. The prompt line must not end up in
    // the response text.
    card_says("\r\n> \r\n+CMGS: 7\r\n\r\nOK\r\n");
    ats_cmd_msg msg = command("AT+CMGS=20\r0011AABB\x1a", "+CMGS");
    int err = 0;
    EXPECT_EQ(ats_send_two_part(&msg, &err), 0);
    // The text is split at its own CR. The second part, up to and including the 0x1a, goes out
    // with one more CR behind it.
    EXPECT_EQ(card_got(), "AT+CMGS=20\r0011AABB\x1a\r");
    EXPECT_EQ(msg.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(msg.rsp.text, "+CMGS: 7");
}

TEST_F(Transport, TwoPartSendNeedsACr)
{
    // Without a CR there is no second part to split off, so the message is refused before anything
    // is written.
    ats_cmd_msg msg = command("AT+CMGS=20", "+CMGS");
    int err = 0;
    EXPECT_EQ(ats_send_two_part(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED);
    EXPECT_EQ(card_got(), "");
}

// The file name is checked before the first part goes out, so the card is not left at its prompt.
TEST_F(Transport, TwoPartSendWithAnUnsafeFileNameIsRefusedUnwritten)
{
    ats_cmd_msg msg = command("AT+CMGW=20\r0011AABB\x1a", "+../../x");
    msg.file_mode = 1;
    int err = 0;
    EXPECT_EQ(ats_send_two_part(&msg, &err), -1);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_NOT_SUPPORTED);
    EXPECT_EQ(msg.rsp.trailer, 0);
    EXPECT_EQ(card_got(), "");
}

// -9 is neither 0 nor -1, so a handler that never ran can be told from both outcomes of the nested
// command.
int g_nested_rc = -9;
std::string g_nested_text;
int nested_volume(const char *, int32_t id, int32_t *)
{
    // Only the ^CONN report sends a command. Without this test, other reports read during the
    // nested command would send it again.
    if (id != ATS_REP_CONN)
        return 0;
    ats_cmd_msg msg;
    ats_cmd_msg_init(msg, "AT+CLVL=4", "+CLVL", 3);
    int err = 0;
    g_nested_rc = at_send_normal_cmd_msg(&msg, &err);
    g_nested_text = msg.rsp.text;
    return 0;
}

TEST_F(Transport, ReportHandlerMaySendACommandOfItsOwn)
{
    // The first OK ends the nested AT+CLVL=4, which is sent while ^CONN is being handled. The
    // lines "+X: 5" and the second OK are left for the outer command. This works only if the
    // nested call reads no further than its own result and leaves the outer message alone.
    card_says("\r\n^CONN:1,0\r\n\r\nOK\r\n\r\n+X: 5\r\n\r\nOK\r\n");
    ats_set_report_handler(nested_volume);
    ats_cmd_msg msg = command("AT+X", "+X");
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    EXPECT_EQ(g_nested_rc, 0);
    EXPECT_EQ(card_got(), "AT+X\rAT+CLVL=4\r");
    EXPECT_STREQ(msg.rsp.text, "+X: 5");
}

int g_drained = 0;
int count_report(const char *, int32_t, int32_t *)
{
    ++g_drained;
    return 0;
}

TEST_F(Transport, ReportDrainSortsWhatTheCardSentOnce)
{
    card_says("\r\n^RSSI:15\r\n\r\n^BOOT:1\r\n\r\nstray\r\n");
    ats_set_report_handler(count_report);
    // The counter is shared with another test, so it is set back before use.
    g_drained = 0;
    int err = 0;
    EXPECT_EQ(ats_report_drain(&err), 0);
    EXPECT_EQ(err, 0);
    // The two reports reach the handler. "stray" is no report and is dropped without being
    // counted.
    EXPECT_EQ(g_drained, 2);
    EXPECT_EQ(card_got(), "");
}

TEST_F(Transport, CommonSetCopiesTheResponseOnlyOnOk)
{
    ats_rsp_body rsp;
    std::memset(&rsp, 0x5a, sizeof rsp);
    card_says("\r\nERROR\r\n");
    EXPECT_EQ(ats_common_set_at_cmd("AT+CPIN?", "CPIN:", &rsp), -1);
    // The 0x5a fill is still there, so the failed command wrote nothing to the caller's struct.
    EXPECT_EQ(rsp.status, 0x5a5a5a5a);
    card_says("\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // The match text "CPIN:" has no leading +, yet the line "+CPIN: READY" is taken as data.
    EXPECT_EQ(ats_common_set_at_cmd("AT+CPIN?", "CPIN:", &rsp), 0);
    EXPECT_EQ(rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(rsp.text, "+CPIN: READY");
}

// The handler gets no pointer to the fixture, so the test passes it the card's end through this
// global.
int g_card_end = -1;
int slow_report(const char *line, int32_t, int32_t *)
{
    // Dispatching this report took the daemon past the command's ticks, and
    // the rest of the answer reached the port meanwhile.
    if (std::strstr(line, "^RSSI") != nullptr) {
        // Far above the limit of 3, so the command counts as overdue as soon as the handler
        // returns.
        g_wait_ticks = 1000;
        const std::string rest = "\r\nOK\r\n";
        EXPECT_EQ(write(g_card_end, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    }
    return 0;
}

TEST_F(Transport, AnswerThatCameInTimeWinsOverTicksSpentOnTheDaemonsOwnWork)
{
    // The data line is read first, then the handler uses up the ticks and writes the OK. The
    // transport must therefore read what is already waiting before it decides on a time-out. If it
    // looked at the ticks first, this command would fail although its answer is there.
    card_says("\r\n+CSQ: 20,99\r\n\r\n^RSSI:7\r\n");
    g_card_end = card_;
    ats_set_report_handler(slow_report);
    ats_cmd_msg msg = command("AT+CSQ", "+CSQ", 3);
    int err = 0;
    EXPECT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(msg.rsp.text, "+CSQ: 20,99");
}

// The card in a child process: it answers "AT+CSQ" `late_ms` after the
// daemon saw the command time out (a byte on `timed_out`; never when
// negative), with its echo in front of a bare OK when `echo`, and "AT+COPS?"
// at once.
pid_t card_answering_late(int card, int timed_out, int late_ms, bool echo)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Commands may arrive in pieces or joined together, so they are searched for in everything
    // received so far.
    std::string got;
    bool answered = false;
    while (got.find("AT+COPS?\r") == std::string::npos) {
        char buf[256];
        // A child does not inherit the interval timer, so no tick interrupts this read.
        const ssize_t n = read(card, buf, sizeof buf);
        // The child leaves by _exit, which skips the parent's exit handlers and buffered output.
        // The code 1 reaches the test through waitpid.
        if (n <= 0)
            _exit(1);
        got.append(buf, static_cast<std::size_t>(n));
        if (!answered && late_ms >= 0 && got.find("AT+CSQ\r") != std::string::npos) {
            answered = true;
            char byte;
            // Blocks until the test has seen the time-out, so the delay below is counted from
            // there and not from the start of the child.
            if (read(timed_out, &byte, 1) != 1)
                _exit(1);
            usleep(static_cast<useconds_t>(late_ms) * 1000);
            // With the echo the late answer is a bare OK without data, which the next command
            // could easily take for its own result.
            const std::string late = echo ? "AT+CSQ\r\r\nOK\r\n" : "\r\n+CSQ: 20,99\r\n\r\nOK\r\n";
            if (write(card, late.data(), late.size()) != static_cast<ssize_t>(late.size()))
                _exit(1);
        }
    }
    const std::string answer = "\r\n+COPS: 0,0,\"NET\"\r\n\r\nOK\r\n";
    _exit(write(card, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
}

TEST_F(Transport, LateAnswerToACommandThatTimedOutIsNotTheNextCommandsAnswer)
{
    // The next command goes out once the card has been quiet for half a
    // second; the late answer comes before that, or after it (on a busy
    // host possibly before: the outcome must be the same).
    struct row {
        const char *name;
        int late_ms;
        bool echo;
    };
    // 150 ms falls inside the half second of quiet, so the late answer arrives before the next
    // command is written. 900 ms falls behind it, so the answer arrives while the next command is
    // already waiting.
    const row rows[] = {
        {"answered after its time-out", 150, false},
        {"answered after the next command went out", 900, false},
        {"echoed and answered after the next command went out", 900, true},
        {"never answered", -1, false},
    };
    for (const row &r : rows) {
        // A late answer or a remembered time-out from the previous row must not reach this one.
        fresh_port();
        int timed_out[2];
        ASSERT_EQ(pipe(timed_out), 0);
        const pid_t card = card_answering_late(card_, timed_out[0], r.late_ms, r.echo);
        ASSERT_GT(card, 0);
        // Two ticks, about 20 ms, and the card does not answer before it gets the byte below, so
        // this command is sure to time out.
        ats_cmd_msg first = command("AT+CSQ", "+CSQ", 2);
        int err = 0;
        EXPECT_EQ(at_send_normal_cmd_msg(&first, &err), -1) << r.name;
        EXPECT_EQ(first.rsp.status, ATS_RSP_TIMEOUT) << r.name;
        ASSERT_EQ(write(timed_out[1], "t", 1), 1);
        // 300 ticks are about three seconds, enough for the half second of quiet and the 900 ms
        // delay together.
        ats_cmd_msg next = command("AT+COPS?", "+COPS", 300);
        EXPECT_EQ(at_send_normal_cmd_msg(&next, &err), 0) << r.name;
        EXPECT_EQ(next.rsp.status, ATS_RSP_OK) << r.name;
        EXPECT_STREQ(next.rsp.text, "+COPS: 0,0,\"NET\"") << r.name;
        int status = 0;
        pid_t got;
        do // the fast tick interrupts the wait
            got = waitpid(card, &status, 0);
        while (got < 0 && errno == EINTR);
        ASSERT_EQ(got, card);
        // Exit code 0 means that the child received AT+COPS? and wrote its full answer.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.name;
        close(timed_out[0]);
        close(timed_out[1]);
    }
}

// The counter belongs to the process and may already have moved, so the test starts from whatever
// value it gets. One round has 257 values, 0 to 256, so 600 steps pass the return to zero at least
// twice.
TEST(Sequence, CountsTo256ThenStartsAgainAtZero)
{
    int last = get_ats_report_seq();
    for (int i = 0; i < 600; ++i) {
        const int seq = get_ats_report_seq();
        EXPECT_EQ(seq, last < 256 ? last + 1 : 0);
        last = seq;
    }
}

} // namespace

namespace {

TEST_F(Transport, ReportBehindAFinalResultIsSortedWithoutAnotherRead)
{
    // One read brings the answer and a report behind it.
    card_says("\r\nOK\r\n\r\n^RSSI:9\r\n\r\n^BOOT:1\r\n");
    ats_cmd_msg msg = command("AT", "+X");
    int err = 0;
    ASSERT_EQ(at_send_normal_cmd_msg(&msg, &err), 0);
    // The handler is set only after the command has returned. Had the command already sorted the
    // two reports, the count below would stay at 0.
    ats_set_report_handler(count_report);
    g_drained = 0;
    EXPECT_EQ(ats_sort_waiting_lines(), 0);
    EXPECT_EQ(g_drained, 2);
    EXPECT_TRUE(ats_stream_empty(g_st_tty_report_stream));
    // A second call finds the stream empty and must not hand the same reports out again.
    EXPECT_EQ(ats_sort_waiting_lines(), 0);
    EXPECT_EQ(g_drained, 2);
}

} // namespace
