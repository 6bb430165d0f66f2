// The write-script runner and the data-socket options.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/log.h"
#include "corvad/base/run_script.h"
#include "tests/unit/temp_root.h"

namespace {

// Runs small shell scripts through run_script in a scratch directory and judges each run by its
// return value and by what it leaves behind: files, log text, descriptors or signal handling. A
// test writes its script with script(), passes the path to run_script and looks at any output with
// read_file(). Each call of script() rewrites the same file, so a test can hold only one script at
// a time. The last test needs no fixture and compares a socket treated by set_data_sockopts with a
// fresh one.
class RunScriptTest : public ::testing::Test {
protected:
    // Must stay declared before dir, which is initialised from it.
    gw_test::temp_root tree{"corvad-script"};
    const std::string dir = tree.dir();

    std::string script(const std::string &body)
    {
        const std::string path = dir + "/script";
        FILE *f = fopen(path.c_str(), "w");
        fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        fclose(f);
        // fopen creates the file without execute permission, so the script could not be started
        // without this.
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string read_file(const std::string &path)
    {
        std::string out;
        FILE *f = fopen(path.c_str(), "r");
        // Tells an absent file from an empty one: a test that expects "" also proves that the
        // script created the file.
        if (!f)
            return "<missing>";
        char buf[256];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, got);
        fclose(f);
        return out;
    }
};

TEST_F(RunScriptTest, RunsWithTheOneArgumentAndWaits)
{
    // The delay exposes a runner that returns early, as the file would still be missing. "$#"
    // shows that the blank in the path does not split it into two arguments.
    const std::string s = script("sleep 0.2; printf '%s|%s' \"$#\" \"$1\" > " + dir + "/out");
    EXPECT_EQ(run_script(s.c_str(), "/mnt/usb1_1/new file"), 1);
    EXPECT_EQ(read_file(dir + "/out"), "1|/mnt/usb1_1/new file");  // finished before the return
}

TEST_F(RunScriptTest, NeverWritesOnTheSessionsDescriptors)
{
    // Descriptors 0 to 2 stand for the control connection and a session file.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const std::string s = script("echo out; echo err >&2; cat > " + dir + "/stdin");
    const int saved[3] = {dup(0), dup(1), dup(2)};
    for (int fd = 0; fd < 3; ++fd)
        dup2(pipefd[1], fd);
    const int ran = run_script(s.c_str(), "x");
    // The real descriptors come back before the first EXPECT, so that a failure report does not go
    // into the pipe.
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    // The last write end in this process; while one is open, the read below would block instead of
    // returning 0.
    close(pipefd[1]);
    EXPECT_EQ(ran, 1);
    char buf[64];
    EXPECT_EQ(read(pipefd[0], buf, sizeof buf), 0);
    close(pipefd[0]);
    EXPECT_EQ(read_file(dir + "/stdin"), "");
}

TEST_F(RunScriptTest, AScriptThatCannotRunStillCountsAndIsLogged)
{
    // A text log in the scratch directory (the status log goes there too).
    setenv("GATEWAY_ROOT", dir.c_str(), 1);
    configpath = dir + "/corvad.conf";
    FILE *f = fopen(configpath.c_str(), "w");
    fprintf(f, "global {\n  LOGFILE=\"%s/text.log\"\n}\n", dir.c_str());
    fclose(f);
    config_init();
    log_init(option_text(option::LOGFILE));
    const std::string missing = dir + "/missing";
    EXPECT_EQ(run_script(missing.c_str(), "x"), 1);
    log_end();
    unsetenv("GATEWAY_ROOT");
    const std::string log = read_file(dir + "/text.log");
    const std::string line = "]: Error trying to run script: " + missing + "\n";
    // Guards the subtraction below, which would wrap around for a log shorter than the line.
    ASSERT_GE(log.size(), line.size());
    EXPECT_EQ(log.substr(log.size() - line.size()), line);
}

TEST_F(RunScriptTest, DispositionsAreRestored)
{
    struct sigaction before, after;
    sigaction(SIGINT, nullptr, &before);
    run_script(script("exit 3").c_str(), "x");
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST(DataSockopts, ReuseOnSendBufferLeftToTheKernel)
{
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family);
        const int fresh = socket(family, SOCK_STREAM, 0);
        const int fd = socket(family, SOCK_STREAM, 0);
        ASSERT_GE(fresh, 0);
        ASSERT_GE(fd, 0);
        set_data_sockopts(fd);
        int value = 0;
        socklen_t length = sizeof value;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, &length), 0);
        EXPECT_EQ(value, 1);
        // A size set by the program would read back doubled and lock the
        // kernel's tuning: the buffer must be the one a socket starts with.
        int untouched = 0;
        ASSERT_EQ(getsockopt(fresh, SOL_SOCKET, SO_SNDBUF, &untouched, &length), 0);
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &length), 0);
        EXPECT_EQ(value, untouched);
        close(fd);
        close(fresh);
    }
    set_data_sockopts(-1);  // failures are ignored
}

}  // namespace
