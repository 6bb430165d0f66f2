// The real command file writer and shell runner, against files under a temporary root.
#include "linectl/driver.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the driver that hands lines to the command file and runs shell commands, with a temporary
// root standing in front of the file's path. Ordinary files, a full device and a FIFO take the
// place of the proc entry, so that content, failure messages and the open, write and close of each
// line can be observed. The shell test looks at the order of output on stdout.
constexpr const char *command_file = "/proc/tc3162/tcci_cmd";

TEST(CommandFile, TakesTheLineAsGivenWithoutLineEnd)
{
    linectl_test::temp_root root;
    // The file has to exist beforehand, because write_line does not create it.
    root.write(command_file, "");
    linectl::system_driver out;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(out.write_line("linectl begin --sra on"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(root.read(command_file), "linectl begin --sra on");
}

TEST(CommandFile, MissingDriverIsReportedAndNotCreated)
{
    linectl_test::temp_root root;
    linectl::system_driver out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(out.write_line("linectl end"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open /proc/tc3162/tcci_cmd fail\n");
    EXPECT_FALSE(root.exists(command_file));
}

TEST(CommandFile, RefusedWriteIsAFailure)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    linectl_test::temp_root root;
    std::filesystem::create_directories(root.path("/proc/tc3162"));
    // Opening through the link succeeds and the write then fails, which reaches the second of the
    // two error messages.
    std::filesystem::create_symlink("/dev/full", root.path(command_file));
    linectl::system_driver out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(out.write_line("linectl end"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "write /proc/tc3162/tcci_cmd fail\n");
}

// Like the proc file, a FIFO shows each open and write: every line must
// arrive whole, in one piece, and be closed before the next one.
TEST(CommandFile, EachLineIsItsOwnOpenWriteAndClose)
{
    linectl_test::temp_root root;
    std::filesystem::create_directories(root.path("/proc/tc3162"));
    const std::string fifo = root.path(command_file);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened before any writer, which would block without O_NONBLOCK. With a reader present, the
    // driver's own open of the FIFO can go ahead.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    linectl::system_driver out;
    for (const char *line : {"linectl begin --up", "linectl begin --bitswap off"}) {
        ASSERT_TRUE(out.write_line(line));
        char buf[2048];
        const ssize_t n = read(reader, buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), line);
        // A FIFO reads as end of input (0) once no writer holds it; with a writer still open, this
        // read would give -1.
        EXPECT_EQ(read(reader, buf, sizeof buf), 0) << "the writer is still open";
    }
    close(reader);
}

TEST(Shell, OurOutputComesBeforeTheCommandsOutput)
{
    linectl::system_driver out;
    testing::internal::CaptureStdout();
    // No line end and no flush here, so the text may still sit in the stdio buffer. run_shell has
    // to push it out first, or the command's output would land ahead of it.
    std::fputs("before ", stdout);
    out.run_shell("echo after");
    std::fputs("end\n", stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before after\nend\n");
}

}  // namespace
