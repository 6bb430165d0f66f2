// The SIM-info state file: its lines, its rewrite, and an identity that must never reach the shell.
#include "tessard/core/state_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tessard_state_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(mkdir((root + "/var").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/var/at").c_str(), 0755), 0);
        setenv("GATEWAY_ROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("GATEWAY_ROOT");
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string root;
};

TEST_F(TempRoot, SimInfoWithIdentity)
{
    tessard::write_sim_info(0x14, "351234567890123");
    EXPECT_EQ(read_file(root + "/var/at/hspa_sim_info"),
              "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=351234567890123\n");
}

TEST_F(TempRoot, SimInfoRewrittenWhole)
{
    tessard::write_sim_info(0x14, "1111");
    tessard::write_sim_info(0x12, "2222");
    EXPECT_EQ(read_file(root + "/var/at/hspa_sim_info"),
              "CardKind=0x12\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=2222\n");
}

TEST_F(TempRoot, SimInfoWithoutIdentity)
{
    tessard::write_sim_info(0x12, std::nullopt);
    EXPECT_EQ(read_file(root + "/var/at/hspa_sim_info"),
              "CardKind=0x12\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=00000000\n");
}

TEST_F(TempRoot, IdentityNeverReachesTheShell)
{
    std::string marker = root + "/pwned";
    std::string identity = "$(touch " + marker + ")`touch " + marker + "`;touch " + marker;
    tessard::write_sim_info(0x14, identity);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(read_file(root + "/var/at/hspa_sim_info"),
              "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=" + identity + "\n");
}

}  // namespace
