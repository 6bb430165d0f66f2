// The name list of MGET and MPUT, the offset that REST reads and the open of
// an upload's file.
#include "corvad/protocol/transfer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/temp_root.h"

namespace {

TEST(SplitNames, BlanksSeparateAndHighBytesBelongToNames)
{
    struct Row {
        std::string arg;
        std::vector<std::string> names;
        bool too_long;
    };
    const std::string longest(253, 'n');
    const Row rows[] = {
        {"", {}, false},
        {"a", {"a"}, false},
        {"a b", {"a", "b"}, false},
        {"a   b  ", {"a", "b"}, false},
        {"one caf\xc3\xa9.jpg four", {"one", "caf\xc3\xa9.jpg", "four"}, false},  // UTF-8
        {"\x80 \xff\xfe", {"\x80", "\xff\xfe"}, false},
        {"x " + longest, {"x", longest}, false},
        {"x " + longest + "n y", {"x"}, true},  // a longer name ends the list
    };
    for (const Row &r : rows) {
        const name_list list = split_names(r.arg);
        EXPECT_EQ(list.names, r.names) << r.arg;
        EXPECT_EQ(list.too_long, r.too_long) << r.arg;
    }
}

TEST(RestNumber, DigitsUpToTheLargestOffset)
{
    struct Row {
        const char *arg;
        unsigned long long value;
    } rows[] = {
        {"", 0},
        {"abc", 0},
        {"100", 100},
        {"100abc", 100},
        {"4294967296", 4294967296ull},  // past 32 bits
        {"5000000000", 5000000000ull},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-5", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(rest_number(r.arg), r.value) << r.arg;
}

}  // namespace

namespace {

// What the open of an upload finds for each state of its path: a new name is
// created, a plain file is opened as it is (never emptied here), and what
// cannot be written keeps its own error or is refused in place.
class OpenForUpload : public ::testing::Test {
protected:
    gw_test::temp_root tree{"corvad-upload-open"};
    const std::string dir = tree.dir();
    mode_t saved_umask = umask(022);

    void TearDown() override { umask(saved_umask); }

    void put(const std::string &name, const std::string &text)
    {
        FILE *f = fopen((dir + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
};

struct OpenCase {
    const char *what;
    const char *name;   // the upload's path in the tree
    int mode;           // STOR's or APPE's
    bool keep;          // append or restart
    bool open, created, not_regular;
    int error;          // errno when not open
    off_t former_size;
};

TEST_F(OpenForUpload, EveryStateOfThePath)
{
    constexpr int stor = O_WRONLY | O_CREAT | O_TRUNC;
    constexpr int appe = O_WRONLY | O_CREAT | O_APPEND;
    const OpenCase cases[] = {
        {"new name", "/new", stor, false, true, true, false, 0, 0},
        {"new name, append", "/new-a", appe, true, true, true, false, 0, 0},
        {"plain file", "/file", stor, false, true, false, false, 0, 5},
        {"plain file, append", "/file", appe, true, true, false, false, 0, 5},
        {"link to a plain file", "/link", stor, false, true, false, false, 0, 5},
        {"dangling link: replaced", "/dangling", stor, false, true, true, false, 0, 0},
        {"dangling link, append: kept", "/dangling-a", appe, true, false, false, false, ENOENT, 0},
        {"directory", "/sub", stor, false, false, false, false, EISDIR, 0},
        {"FIFO without reader", "/fifo", stor, false, false, false, true, 0, 0},
        {"missing folder", "/none/x", stor, false, false, false, false, ENOENT, 0},
        {"below a plain file", "/file/x", appe, true, false, false, false, ENOTDIR, 0},
    };
    for (const OpenCase &c : cases) {
        put("/file", "12345");
        ASSERT_TRUE(mkdir((dir + "/sub").c_str(), 0755) == 0 || errno == EEXIST);
        for (const char *l : {"/link", "/dangling", "/dangling-a"})
            unlink((dir + l).c_str());
        ASSERT_EQ(symlink("file", (dir + "/link").c_str()), 0);
        ASSERT_EQ(symlink("gone", (dir + "/dangling").c_str()), 0);
        ASSERT_EQ(symlink("gone", (dir + "/dangling-a").c_str()), 0);
        if (access((dir + "/fifo").c_str(), F_OK) != 0) {
            ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        }
        unlink((dir + "/new").c_str());
        unlink((dir + "/new-a").c_str());

        errno = 0;
        upload_file f = open_for_upload(dir + c.name, c.mode, c.keep);
        const int error = errno;
        EXPECT_EQ(f.fd.valid(), c.open) << c.what;
        EXPECT_EQ(f.created, c.created) << c.what;
        EXPECT_EQ(f.not_regular, c.not_regular) << c.what;
        if (!c.open && !c.not_regular) {
            EXPECT_EQ(error, c.error) << c.what << ": " << strerror(error);
        }
        if (!c.open)
            continue;
        EXPECT_EQ(f.former_size, c.former_size) << c.what;
        struct stat st;
        ASSERT_EQ(fstat(f.fd.get(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        if (c.created) {
            EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;  // 0666 less the umask
        }
        EXPECT_EQ(st.st_size, c.former_size) << c.what << ": emptied by the open";
        // The descriptor blocks again, and an append stays one.
        const int flags = fcntl(f.fd.get(), F_GETFL);
        EXPECT_EQ(flags & O_NONBLOCK, 0) << c.what;
        EXPECT_EQ(flags & O_APPEND, c.mode & O_APPEND) << c.what;
        EXPECT_NE(fcntl(f.fd.get(), F_GETFD) & FD_CLOEXEC, 0) << c.what;
    }
    struct stat st;
    ASSERT_EQ(lstat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays where it is";
}

// The cases that only an account without the owner's rights meets, in a
// child that takes such an account: a file it may not write is replaced by
// STOR but kept by APPE, and a folder it may not write gives the open's
// own error, not that of the name, which is not there.
TEST_F(OpenForUpload, WithoutWriteRights)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take another account";
    ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const struct {
        const char *name;
        int mode;
        bool keep;
        int expected;  // 0: open and created, else errno
    } cases[] = {
        {"/theirs", O_WRONLY | O_CREAT | O_TRUNC, false, 0},
        {"/theirs", O_WRONLY | O_CREAT | O_APPEND, true, EACCES},
        {"/closed/x", O_WRONLY | O_CREAT | O_TRUNC, false, EACCES},
    };
    for (const auto &c : cases) {
        unlink((dir + "/theirs").c_str());
        put("/theirs", "12345");
        ASSERT_EQ(chmod((dir + "/theirs").c_str(), 0444), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            errno = 0;
            upload_file f = open_for_upload(dir + c.name, c.mode, c.keep);
            const int e = errno;
            if (f.fd.valid())
                _exit(f.created ? 0 : 101);
            _exit(e == c.expected ? 102 : 103);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.expected == 0 ? 0 : 102) << c.name << " mode " << c.mode;
    }
}

}  // namespace
