// A temporary GATEWAY_ROOT tree for the tests of the platform stand-ins' files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Gives each test a fresh directory under /tmp and points GATEWAY_ROOT at it, so code that
// resolves its paths through that variable stays inside the tree. SetUp has to fill root before
// the helpers are of use, since they only put root in front of the given path. TearDown drops the
// variable and deletes the tree.
class TempRoot : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/platform-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        // Order matters: mkdir makes one level, so /var has to exist before /var/at.
        for (const char *dir : {"/var", "/proc", "/var/at"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
        setenv("GATEWAY_ROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("GATEWAY_ROOT");
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string &p) const { return root + p; }
    void write(const std::string &p, const std::string &text) const
    {
        std::ofstream(path(p), std::ios::binary) << text;
    }
    std::string read(const std::string &p) const
    {
        std::ifstream in(path(p), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &p) const { return access(path(p).c_str(), F_OK) == 0; }

    std::string root;
};
