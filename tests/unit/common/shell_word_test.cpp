// One shell word per path: plain paths unchanged, others quoted so that the
// shell reads back exactly the path.
#include "common/shell_word.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Row {
    const char *path;
    const char *word;
};

const Row rows[] = {
    {"/tmp/linectl_result.txt", "/tmp/linectl_result.txt"},
    {"/var/at/umts_state", "/var/at/umts_state"},
    {"/a b/c", "'/a b/c'"},
    {"/gw root's/x", "'/gw root'\\''s/x'"},
    {"/r/$(touch pwned);x", "'/r/$(touch pwned);x'"},
    {"-rf", "./-rf"},
    {"-a b", "'./-a b'"},
    {"", "''"},
};

TEST(ShellWord, Table)
{
    for (const Row &r : rows)
        EXPECT_EQ(gw::shell_word(r.path), r.word) << r.path;
}

// The shell itself reads each word back as the original path.
TEST(ShellWord, ShellReadsBackThePath)
{
    for (const char *path : {"/a b/c", "/gw root's/x", "/r/$(touch pwned);x", "/t\tab", "/q\"d"}) {
        const std::string cmd = "printf '%s' " + gw::shell_word(path);
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        const size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        EXPECT_EQ(std::string(buf, n), path);
    }
}

}  // namespace
