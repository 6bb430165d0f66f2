// Pid files: format, the exclusive create against live and stale owners, get_pid on bad files.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/temp_root.h"
#include "tessard/platform/msgapi.h"

namespace {

// Tests writing and reading pid files, above all the exclusive mode that refuses to replace the
// file of a running instance. Child processes play the owners: a plain fork counts as the same
// program, and a child that runs sleep counts as another. Their pids are collected in one list,
// and TearDown kills and reaps them. Each test puts a text into the file, calls the function and
// checks the result, errno or the new content.
class PidFile : public TempRoot {
protected:
    void TearDown() override
    {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            // Waiting after the kill reaps the child, so it does not stay behind as a zombie for
            // later tests.
            waitpid(pid, nullptr, 0);
        }
    }
    // A live process of this same program (a fork), or of another one.
    pid_t same_program()
    {
        pid_t pid = fork();
        if (pid == 0) {
            // The child never returns into the test code. It sleeps until TearDown kills it, and
            // _exit skips the exit handlers copied from the parent.
            pause();
            _exit(0);
        }
        children.push_back(pid);
        return pid;
    }
    pid_t other_program()
    {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
        // Wait until the child runs the other program.
        std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        // Until execl has taken effect, the child is still a copy of the test program and would
        // count as a live instance. The loop polls its name for at most 500 times 10 ms, about 5
        // seconds.
        for (int i = 0; i < 500; ++i) {
            std::ifstream f(comm);
            std::string name;
            std::getline(f, name);
            if (name == "sleep")
                break;
            usleep(10000);
        }
        return pid;
    }
    std::string file() const { return path("/var/at/tessa.pid"); }
    std::vector<pid_t> children;
};

TEST_F(PidFile, WritesTheDecimalPidAndALineFeed)
{
    ASSERT_EQ(create_pid_file(file().c_str(), 0), 0);
    EXPECT_EQ(read("/var/at/tessa.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(get_pid(file().c_str()), getpid());
}

TEST_F(PidFile, ExclusiveRefusesALiveInstanceAndKeepsItsFile)
{
    pid_t owner = same_program();
    write("/var/at/tessa.pid", std::to_string(owner) + "\n");
    errno = 0;
    EXPECT_EQ(create_pid_file(file().c_str(), 1), -1);
    EXPECT_EQ(errno, EEXIST);
    // The refusal must leave the owner's pid in the file, not an empty or half-written one.
    EXPECT_EQ(get_pid(file().c_str()), owner);
    // Without the flag the file is always written.
    EXPECT_EQ(create_pid_file(file().c_str(), 0), 0);
    EXPECT_EQ(get_pid(file().c_str()), getpid());
}

TEST_F(PidFile, OtherFailuresKeepTheErrorOfTheFailedCall)
{
    // /var/at is a file, not a directory: no instance can own a pid file there.
    ASSERT_EQ(rmdir(path("/var/at").c_str()), 0);
    write("/var/at", "");
    // Both modes must report ENOTDIR, so the exclusive one may not turn this failure into EEXIST,
    // which stands for a live instance.
    for (int exclusive : {0, 1}) {
        errno = 0;
        EXPECT_EQ(create_pid_file(file().c_str(), exclusive), -1);
        EXPECT_EQ(errno, ENOTDIR) << exclusive;
    }
    errno = 0;
    EXPECT_EQ(create_pid_file(path("/var/none/tessa.pid").c_str(), 1), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PidFile, ExclusiveTakesOverStaleFiles)
{
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    // The exited child must be reaped first, because a zombie still holds its pid and the process
    // would not be gone yet.
    waitpid(dead, nullptr, 0);
    // None of these texts names another live instance of this program, so the exclusive create has
    // to succeed for each. The last one is too large for a pid and counts as unreadable.
    const std::string stale[] = {
        std::to_string(dead) + "\n",               // process gone
        std::to_string(other_program()) + "\n",    // pid now used by another program
        std::to_string(getpid()) + "\n",           // our own pid
        "", "garbage\n", "0\n", "-5\n",
        "99999999999999999999\n",
    };
    for (const std::string &text : stale) {
        SCOPED_TRACE(text);
        write("/var/at/tessa.pid", text);
        EXPECT_EQ(create_pid_file(file().c_str(), 1), 0);
        EXPECT_EQ(read("/var/at/tessa.pid"), std::to_string(getpid()) + "\n");
    }
}

TEST_F(PidFile, MissingDirectoryFails)
{
    EXPECT_EQ(create_pid_file(path("/nodir/x.pid").c_str(), 0), -1);
    EXPECT_EQ(create_pid_file(nullptr, 0), -1);
}

struct get_row {
    const char *text;
    int pid;
};

TEST_F(PidFile, GetPidReadsOnlyAPositiveDecimal)
{
    // Leading blanks and a CR before the line feed are accepted, but other trailing text is not.
    // The last row is one more than the largest 32-bit signed value and has to fail instead of
    // wrapping to a negative pid.
    const get_row rows[] = {
        {"123\n", 123}, {"123", 123}, {" 42\n", 42}, {"7\r\n", 7},
        {"", -1}, {"\n", -1}, {"abc\n", -1}, {"12x\n", -1}, {"0\n", -1}, {"-1\n", -1},
        {"2147483648\n", -1},
    };
    for (const get_row &row : rows) {
        write("/var/run.pid", row.text);
        EXPECT_EQ(get_pid(path("/var/run.pid").c_str()), row.pid) << "'" << row.text << "'";
    }
    // A missing file and a null path give the same -1 as bad content, so the result alone does not
    // tell them apart.
    EXPECT_EQ(get_pid(path("/var/none.pid").c_str()), -1);
    EXPECT_EQ(get_pid(nullptr), -1);
}

}  // namespace
