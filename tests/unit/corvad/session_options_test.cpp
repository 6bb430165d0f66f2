// The numeric options of the session start and the command loop's line ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/session_state.h"
#include "corvad/server/session.h"

namespace {

// Checks which values read_numeric_options puts into opts for given configuration text. load()
// wraps the option lines in a global block, writes them to a temporary file, points configpath at
// it and runs config_init; read_numeric_options has to follow before opts is compared. Both
// configpath and opts outlive a case, so each case loads its own text first. A failed ASSERT in
// load() ends only load(), not the calling test.
void load(const std::string &body)
{
    char path[] = "/tmp/corvad-options-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "global {\n" + body + "}\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    configpath = path;
    config_init();
    // The file is gone before read_numeric_options runs, so that call depends on what config_init
    // has already read.
    unlink(path);
}

TEST(SessionOptions, ControlTimeout)
{
    const struct {
        const char *value;
        int seconds;
    } cases[] = {{"0", 300}, {"-5", 300}, {"abc", 300}, {nullptr, 300}, {"0x3c", 60}, {"010", 8}, {"45", 45}};
    for (const auto &c : cases) {
        // A null value leaves the option line out altogether.
        load(c.value ? std::string("  CONTROL_TIMEOUT=\"") + c.value + "\"\n" : "");
        read_numeric_options();
        EXPECT_EQ(opts.control_timeout, c.seconds) << (c.value ? c.value : "(absent)");
    }
}

TEST(SessionOptions, DataTimeout)
{
    const struct {
        const char *value;
        int seconds;
    } cases[] = {{"0", 100}, {"-1", 100}, {"", 100}, {"7", 7}};
    for (const auto &c : cases) {
        load(std::string("  DATA_TIMEOUT=\"") + c.value + "\"\n");
        read_numeric_options();
        EXPECT_EQ(opts.data_timeout, c.seconds) << c.value;
    }
}

TEST(SessionOptions, TransferBlockSize)
{
    // Negative numbers give 9, not the default. Zero and anything above 1000000 give 64000, while
    // 1000000 itself is still accepted.
    const struct {
        const char *value;
        int bytes;
    } cases[] = {{"-1", 9},         {"0", 64000},     {"1000001", 64000}, {"1000000", 1000000},
                 {"1", 1},          {"", 64000},      {"0x10", 16},       {"-100", 9}};
    for (const auto &c : cases) {
        load(std::string("  XFER_BUFSIZE=\"") + c.value + "\"\n");
        read_numeric_options();
        EXPECT_EQ(opts.xfer_bufsize, c.bytes) << c.value;
    }
}

TEST(SessionOptions, WriteScriptsEmptyWhenUnset)
{
    load("  PRE_WRITE_SCRIPT=\"/bin/pre\"\n");
    read_numeric_options();
    EXPECT_EQ(opts.pre_write_script, "/bin/pre");
    EXPECT_EQ(opts.post_write_script, "");
}

}  // namespace
