// Shell commands: ForkProcess waits, ExecCmdNoHang does not, and both keep the order issued.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/temp_root.h"
#include "tessard/platform/vgputil.h"

namespace {

// Checks the two ways of running a shell command: one waits for the exit status, the other returns
// at once and leaves the command in the background. The background commands form a chain in the
// order issued, and a waiting call joins its end. The tests therefore issue background commands,
// call barrier and only then read the files these wrote. Other checks cover leftover children, a
// caller that reaps children itself, and inherited signals and descriptors.
class ShellCommands : public TempRoot {
protected:
    // ForkProcess runs only after every earlier background command has ended.
    void barrier() { ASSERT_EQ(VGP_UTIL_ForkProcess("true", -1, 0, 0), 0); }
    // ECHILD means that the caller has no children at all, running or zombie. A child still
    // running would make waitpid return 0 and the check fail.
    static bool no_child_left()
    {
        return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }
};

TEST_F(ShellCommands, ForkProcessWaitsAndGivesTheExitStatus)
{
    std::string f = path("/var/at/umts_state");
    EXPECT_EQ(VGP_UTIL_ForkProcess(("echo 2 > " + f).c_str(), -1, 0, 0), 0);
    EXPECT_EQ(read("/var/at/umts_state"), "2\n");
    // The shell's exit status comes back as the plain number 3, not in the encoded form that
    // waitpid delivers.
    EXPECT_EQ(VGP_UTIL_ForkProcess("exit 3", -1, 0, 0), 3);
    EXPECT_EQ(VGP_UTIL_ForkProcess(nullptr, -1, 0, 0), -1);
    EXPECT_TRUE(no_child_left());
}

TEST_F(ShellCommands, BackgroundOverwriteThenOverwriteEndsWithTheLast)
{
    std::string f = path("/var/at/umts_state");
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(("echo 1 > " + f).c_str()), 0);
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(("echo 0 > " + f).c_str()), 0);
    // Checked before the barrier, so even a command that may still be running must not be a child
    // of the caller.
    EXPECT_TRUE(no_child_left());
    barrier();
    EXPECT_EQ(read("/var/at/umts_state"), "0\n");
}

TEST_F(ShellCommands, ManyBackgroundCommandsRunInIssueOrder)
{
    std::string f = path("/var/order");
    std::string expect;
    for (int i = 0; i < 20; ++i) {
        // The early ones are the slow ones: only a chain keeps them in order.
        std::string cmd = (i < 3 ? "sleep 0.1; " : "") + ("echo " + std::to_string(i) + " >> " + f);
        ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(cmd.c_str()), 0);
        expect += std::to_string(i) + "\n";
    }
    EXPECT_TRUE(no_child_left());
    barrier();
    EXPECT_EQ(read("/var/order"), expect);
}

TEST_F(ShellCommands, BackgroundCommandDoesNotMakeTheCallerWait)
{
    std::string go = path("/var/go"), out = path("/var/out");
    // The command cannot finish before the test lets it (bounded to ~20 s).
    std::string cmd = "i=0; while [ ! -e " + go + " ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; echo done > " + out;
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(cmd.c_str()), 0);
    EXPECT_FALSE(exists("/var/out"));
    EXPECT_TRUE(no_child_left());
    // Has to come before the barrier, which would otherwise wait until the command's loop runs out
    // by itself.
    write("/var/go", "");
    barrier();
    EXPECT_EQ(read("/var/out"), "done\n");
}

TEST_F(ShellCommands, BackgroundCommandThatFailsDoesNotBreakTheChain)
{
    std::string f = path("/var/after");
    // Covers a command that ends with an error and one that cannot be found. Neither may stop the
    // third, and issuing them still returns 0, since the call does not wait for their status.
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang("exit 1"), 0);
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang("no-such-program-here 2>/dev/null"), 0);
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(("echo ok > " + f).c_str()), 0);
    barrier();
    EXPECT_EQ(read("/var/after"), "ok\n");
    EXPECT_EQ(VGP_UTIL_ExecCmdNoHang(nullptr), -1);
}

// Written by the signal handler, hence volatile and of the one integer type that the C standard
// lets a handler store to.
volatile sig_atomic_t reaped = 0;

// Loops because several SIGCHLD signals can merge into one delivery. It restores errno because it
// may interrupt code that has just made a call and not yet looked at its error.
void reap_all(int)
{
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0)
        reaped = reaped + 1;
    errno = saved;
}

TEST_F(ShellCommands, CallerThatReapsOnSigchldStillGetsItsCommandsRun)
{
    struct sigaction sa = {}, old = {};
    sa.sa_handler = reap_all;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &sa, &old), 0);
    std::string f = path("/var/at/umts_state");
    EXPECT_EQ(VGP_UTIL_ExecCmdNoHang(("echo 1 > " + f).c_str()), 0);
    EXPECT_EQ(VGP_UTIL_ExecCmdNoHang(("echo 0 > " + f).c_str()), 0);
    // Used only as a barrier. Its status is not checked, because the handler may collect the child
    // before the function does.
    VGP_UTIL_ForkProcess("true", -1, 0, 0);
    EXPECT_EQ(read("/var/at/umts_state"), "0\n");
    // Puts the earlier handler back, so later tests do not lose their children to reap_all.
    sigaction(SIGCHLD, &old, nullptr);
}

TEST_F(ShellCommands, CommandsDoNotInheritTheCallersSignalsOrDescriptors)
{
    struct sigaction ign = {}, old = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &ign, &old), 0);
    // An ignored SIGTERM would survive the exec; the shell must die of it.
    EXPECT_NE(VGP_UTIL_ForkProcess("kill -TERM $$; exit 0", -1, 0, 0), 0);
    sigaction(SIGTERM, &old, nullptr);

    int fd = open("/dev/null", O_RDONLY);  // no close-on-exec, like a careless port
    ASSERT_GE(fd, 0);
    std::string out = path("/var/fds");
    // The shell looks for the descriptor number in its own /proc entry, so the file says "closed"
    // only if the number was not passed on to it.
    std::string cmd = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo open > " + out +
                      " || echo closed > " + out;
    ASSERT_EQ(VGP_UTIL_ExecCmdNoHang(cmd.c_str()), 0);
    barrier();
    EXPECT_EQ(read("/var/fds"), "closed\n");
    close(fd);
}

}  // namespace
