// The status log: line format, the signed 8-bit fields and the truncation at
// 102401 bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvad/base/statuslog.h"
#include "tests/unit/temp_root.h"

namespace {

class StatuslogTest : public ::testing::Test {
protected:
    gw_test::temp_root tree{"corvad-status", gw_test::temp_root::gateway_root, {"/var"}};
    const std::string root = tree.dir(), path = tree.path("/var/corvad.status");

    void TearDown() override
    {
        statuslog_close();
        if (statuslogforreading >= 0) {
            close(statuslogforreading);
            statuslogforreading = -1;
        }
    }

    std::string contents()
    {
        std::string out;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, got);
        fclose(f);
        return out;
    }

    // Runs `sessions` processes that each open the log and then, all starting
    // together, run `write(i)`, whose result is their exit status; true when
    // every one of them ended with status 0.
    template <typename Write>
    bool run_sessions(int sessions, Write write)
    {
        int gate[2];
        if (pipe(gate) != 0)
            return false;
        std::vector<pid_t> children;
        for (int i = 0; i < sessions; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(gate[1]);
                statuslog_open();
                char c;
                (void)!read(gate[0], &c, 1);  // all start together at the close
                _exit(write(i));
            }
            if (pid > 0)
                children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        bool all = static_cast<int>(children.size()) == sessions;
        for (pid_t pid : children) {
            int status = 0;
            all = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
        }
        return all;
    }

    void fill(size_t size)
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string filler(size, 'x');
        fwrite(filler.data(), 1, filler.size(), f);
        fclose(f);
    }
};

TEST_F(StatuslogTest, LineFormat)
{
    statuslog_open();
    corvad_statuslog(STATUS_REPLY, 1, "%s", "221 bye");
    corvad_statuslog(STATUS_XFER_ERROR, 0, "FS read err %d:%d.\n", 0, 0);
    corvad_statuslog(300, -1, "wrapped");  // stored as signed 8-bit values
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(contents(), pid + " 3 1 221 bye\n" + pid + " 0 0 FS read err 0:0.\n\n" + pid + " 44 -1 wrapped\n");
}

TEST_F(StatuslogTest, FileOf102400BytesGrows)
{
    fill(102400);
    statuslog_open();
    corvad_statuslog(STATUS_CONNECT, 0, "quit");
    EXPECT_EQ(contents().size(), 102400 + std::to_string(getpid()).size() + 10);
}

TEST_F(StatuslogTest, FileOf102401BytesStartsAgain)
{
    fill(102401);
    statuslog_open();
    ASSERT_GE(statuslogforreading, 0);
    char buf[8];
    ASSERT_GT(read(statuslogforreading, buf, sizeof buf), 0);  // the reader has moved on
    corvad_statuslog(STATUS_CONNECT, 0, "quit");
    const std::string line = std::to_string(getpid()) + " 1 0 quit\n";
    EXPECT_EQ(contents(), line);
    // The reader starts at the new beginning.
    char first[64];
    const ssize_t got = read(statuslogforreading, first, sizeof first);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(first, static_cast<size_t>(got)), line);
}

TEST_F(StatuslogTest, OffWhenTheFileCannotBeOpened)
{
    setenv("GATEWAY_ROOT", (root + "/missing").c_str(), 1);
    statuslog_open();
    corvad_statuslog(STATUS_CONNECT, 0, "quit");
    EXPECT_EQ(contents(), "");
}

// Sessions that find the log full at the same moment empty it once between
// them: every one of their entries is kept.
TEST_F(StatuslogTest, SessionsMeetingAFullLogKeepEveryEntry)
{
    constexpr int sessions = 8;
    for (int round = 0; round < 20; ++round) {
        fill(STATUSLOG_LIMIT);
        ASSERT_TRUE(run_sessions(sessions, [](int i) {
            corvad_statuslog(STATUS_COMMAND, 0, "entry %d", i);
            return 0;
        }));
        const std::string log = contents();
        for (int i = 0; i < sessions; ++i)
            EXPECT_NE(log.find(" 2 0 entry " + std::to_string(i) + "\n"), std::string::npos)
                << "round " << round << ": entry " << i << " lost";
        EXPECT_EQ(log.find('x'), std::string::npos) << "round " << round;
    }
}

// Sessions writing at once, across several emptyings of the file: every line
// in the file is one whole entry, each session's entries keep their order,
// and the file never grows past the limit by more than one entry of each
// writer.
TEST_F(StatuslogTest, SessionsWritingAtOnceKeepWholeLinesAndTheLimit)
{
    constexpr int sessions = 8;
    constexpr int entries = 400;
    const std::string padding(180, 'p');
    const long longest = 64 + static_cast<long>(padding.size());
    fill(STATUSLOG_LIMIT - 4096);
    EXPECT_TRUE(run_sessions(sessions, [&](int i) {
        for (int j = 0; j < entries; ++j) {
            corvad_statuslog(STATUS_COMMAND, 0, "entry %d %d %s", i, j, padding.c_str());
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || st.st_size >= STATUSLOG_LIMIT + sessions * longest)
                return 1;
        }
        return 0;
    })) << "the file grew past its limit";
    const std::string log = contents();
    EXPECT_LT(static_cast<long>(log.size()), STATUSLOG_LIMIT + sessions * longest);
    EXPECT_EQ(log.find('x'), std::string::npos) << "the file was never emptied";
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.back(), '\n');
    std::map<pid_t, int> last;  // each writer's last entry number
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        pid_t pid = 0;
        int type = -1, reply_class = -1, i = -1, j = -1;
        std::string word, pad, rest;
        fields >> pid >> type >> reply_class >> word >> i >> j >> pad;
        ASSERT_TRUE(fields && !(fields >> rest)) << "not one whole entry: " << line;
        EXPECT_EQ(line, std::to_string(pid) + " 2 0 entry " + std::to_string(i) + " " + std::to_string(j) +
                            " " + padding);
        auto seen = last.find(pid);
        if (seen != last.end()) {
            EXPECT_GT(j, seen->second) << "entries out of order: " << line;
        }
        last[pid] = j;
    }
}

}  // namespace
