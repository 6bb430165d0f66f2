// The control connection's line reader and control_printf, on a socket pair
// standing in for descriptors 0 and 2.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corvad/base/control.h"

namespace {

// Puts the test process in the server's place: one end of a socket pair becomes descriptors 0 and
// 2, and the test plays the client on the other end, peer. Bytes written to peer come back through
// the line, command and wait functions, and replies printed by control_printf are read from peer.
// The reader keeps unread input in a buffer shared by the whole process, so control_reset has to
// follow each change of connection. The real descriptors are saved first and put back at the end.
class ControlTest : public ::testing::Test {
protected:
    int peer = -1;
    // Copies of the real descriptors 0 and 2. Without them the process would have no way back to
    // its own input and error output.
    int saved_in = -1, saved_err = -1;

    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        saved_in = dup(0);
        saved_err = dup(2);
        dup2(pair[0], 0);
        dup2(pair[0], 2);
        // Descriptors 0 and 2 now hold this end, so the extra one is closed and does not pile up
        // over the tests.
        close(pair[0]);
        peer = pair[1];
        control_reset();
    }

    void TearDown() override
    {
        dup2(saved_in, 0);
        dup2(saved_err, 2);
        close(saved_in);
        close(saved_err);
        if (peer >= 0)
            close(peer);
        // Drops input that a test left unread, so that it cannot turn up in the next test.
        control_reset();
    }

    // A new connection in place of the current one, for one more case.
    void reconnect()
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        dup2(pair[0], 0);
        dup2(pair[0], 2);
        close(pair[0]);
        close(peer);
        peer = pair[1];
        control_reset();
    }

    void client_sends(const std::string &bytes)
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void client_closes()
    {
        // Only the sending direction is shut. The reader sees the end of input, while peer stays
        // open and could still receive replies.
        shutdown(peer, SHUT_WR);
    }

    // The size is the one passed to control_read_line and must not exceed the 4200 bytes of the
    // local buffer. A negative result becomes the text <end>, which a test can compare like a
    // line.
    std::string next(size_t size = 255)
    {
        char line[4200];
        const ssize_t got = control_read_line(line, size);
        return got < 0 ? std::string("<end>") : std::string(line, static_cast<size_t>(got));
    }
};

TEST_F(ControlTest, PipelinedLinesStayInTheBufferAndCountAsInput)
{
    client_sends("SYST\r\nRETR a\r\nABOR\r\n");
    EXPECT_FALSE(control_input_buffered());
    EXPECT_EQ(next(), "SYST\r\n");
    // The rest arrived with the first read: it waits here, not on the socket.
    EXPECT_TRUE(control_input_buffered());
    EXPECT_EQ(control_wait_input(-1, 0), CONTROL_INPUT);
    EXPECT_EQ(next(), "RETR a\r\n");
    EXPECT_EQ(next(), "ABOR\r\n");
    EXPECT_FALSE(control_input_buffered());
    EXPECT_EQ(control_wait_input(-1, 0), 0);
}

// One place of the given size is kept back, so size 255 gives 254 characters. The 302 bytes sent
// arrive as 254 and then 46 plus CR LF, with nothing lost between the pieces.
TEST_F(ControlTest, LongLinesArriveInPiecesOfSizeMinusOne)
{
    client_sends(std::string(300, 'A') + "\r\n");
    EXPECT_EQ(next(255), std::string(254, 'A'));
    EXPECT_EQ(next(255), std::string(46, 'A') + "\r\n");
}

// What the command reader makes of the bytes a client sends, whole and
// byte by byte; the CR LF may arrive split across reads.
TEST_F(ControlTest, CommandLinesAreReadWhole)
{
    // The limit counts the text without its line end. In the row with two CRs only the one next to
    // the LF is taken off; the other makes the text one character too long, and the first
    // COMMAND_LINE_MAX characters are returned.
    const std::string longest(COMMAND_LINE_MAX, 'L');
    const std::string too_long(COMMAND_LINE_MAX + 1, 'T');
    const struct {
        std::string sent;
        std::vector<std::pair<command_line, std::string>> read;
    } cases[] = {
        {"NOOP\r\n", {{command_line::complete, "NOOP"}}},
        {"NOOP\n", {{command_line::complete, "NOOP"}}},
        {"\n\r\n", {{command_line::complete, ""}, {command_line::complete, ""}}},
        {"NOOP\r\r\n", {{command_line::complete, "NOOP\r"}}},
        {"RETR " + std::string(249, 'n') + "\r\nPWD\r\n",
         {{command_line::complete, "RETR " + std::string(249, 'n')}, {command_line::complete, "PWD"}}},
        {longest + "\r\n", {{command_line::complete, longest}}},
        {longest + "\n", {{command_line::complete, longest}}},
        {too_long + "\r\nNOOP\r\n", {{command_line::too_long, std::string(COMMAND_LINE_MAX, 'T')},
                                        {command_line::complete, "NOOP"}}},
        {std::string(3 * COMMAND_LINE_MAX, 'x') + "\nSYST\r\n",
         {{command_line::too_long, std::string(COMMAND_LINE_MAX, 'x')}, {command_line::complete, "SYST"}}},
        {longest + "\r\r\n", {{command_line::too_long, longest}}},
        {"QUI", {{command_line::complete, "QUI"}}},
        {too_long, {{command_line::too_long, std::string(COMMAND_LINE_MAX, 'T')}}},
    };
    // Each case runs twice, so a result must not depend on how the bytes are split over the reads.
    for (const bool bytewise : {false, true}) {
        for (const auto &c : cases) {
            // Comes before the fork, so that the child inherits the new peer and the reader's
            // buffer starts empty.
            reconnect();
            pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                // The client writes while the reader reads (a line longer
                // than a socket buffer must still arrive), then closes.
                if (bytewise)
                    for (char b : c.sent)
                        (void)!write(peer, &b, 1);
                else
                    (void)!write(peer, c.sent.data(), c.sent.size());
                // The parent holds peer too, so the child's exit alone would not end the input.
                // The shutdown acts on the connection itself, and the reader then sees the end.
                shutdown(peer, SHUT_WR);
                // Leaves without running the parent's exit handlers or flushing its copied output
                // buffers a second time.
                _exit(0);
            }
            std::string line;
            for (const auto &[status, text] : c.read) {
                EXPECT_EQ(control_read_command(line), status) << c.sent.substr(0, 40);
                EXPECT_EQ(line, text) << c.sent.substr(0, 40);
            }
            // Waits only after the lines are read, because a writer blocked on a full socket needs
            // the reader to go on first.
            waitpid(writer, nullptr, 0);
            EXPECT_EQ(control_read_command(line), command_line::ended) << c.sent.substr(0, 40);
        }
    }
}

TEST_F(ControlTest, EndOfInputAfterAPartialLine)
{
    client_sends("QUI");
    client_closes();
    EXPECT_EQ(next(), "QUI");
    EXPECT_EQ(next(), "<end>");
    EXPECT_EQ(control_wait_input(-1, 0), CONTROL_INPUT);  // the next read reports the end
}

TEST_F(ControlTest, WaitReportsTheOtherDescriptor)
{
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    EXPECT_EQ(control_wait_input(other[0], 0), 0);
    ASSERT_EQ(write(other[1], "x", 1), 1);
    EXPECT_EQ(control_wait_input(other[0], 1000), OTHER_INPUT);
    client_sends("NOOP\r\n");
    // The byte in the pipe was never read, so both descriptors are ready and both flags come back
    // together.
    EXPECT_EQ(control_wait_input(other[0], 1000), CONTROL_INPUT | OTHER_INPUT);
    close(other[0]);
    close(other[1]);
}

TEST_F(ControlTest, RepliesAreCutAndEndInCrLf)
{
    control_printf(REPLY_POSITIVE, "220 %s", "hello");
    control_printf(REPLY_NEGATIVE, "425-Error: Unable to make socket listen.\r\n425 %s", "why");
    // 400 characters are cut to 255, and the CR LF is added after the cut, so a shortened reply
    // still ends its line.
    control_printf(REPLY_POSITIVE, "%s", std::string(400, 'x').c_str());
    const std::string expected = "220 hello\r\n425-Error: Unable to make socket listen.\r\n425 why\r\n" +
                                 std::string(255, 'x') + "\r\n";
    char buf[1024];
    std::string got;
    // A stream keeps no message borders, so the three replies may come in one read or several; the
    // loop collects until the expected length is there.
    while (got.size() < expected.size()) {
        const ssize_t n = read(peer, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
