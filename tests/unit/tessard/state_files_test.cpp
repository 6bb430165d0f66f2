// The SIM-info state file: its lines, its rewrite, and an identity that must never reach the shell.
#include "tessard/core/state_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/unit/temp_root.h"

namespace {

// The card kind is written in hexadecimal with its 0x. The two middle keys keep their lines with
// nothing behind the equals sign.
TEST_F(TempRoot, SimInfoWithIdentity)
{
    tessard::write_sim_info(0x14, "351234567890123");
    EXPECT_EQ(read("/var/at/hspa_sim_info"),
              "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=351234567890123\n");
}

// Only the second call's four lines may remain; an append would leave eight.
TEST_F(TempRoot, SimInfoRewrittenWhole)
{
    tessard::write_sim_info(0x14, "1111");
    tessard::write_sim_info(0x12, "2222");
    EXPECT_EQ(read("/var/at/hspa_sim_info"),
              "CardKind=0x12\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=2222\n");
}

// An absent identity is written as eight zeros, so the BoardNum line is never left empty.
TEST_F(TempRoot, SimInfoWithoutIdentity)
{
    tessard::write_sim_info(0x12, std::nullopt);
    EXPECT_EQ(read("/var/at/hspa_sim_info"),
              "CardKind=0x12\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=00000000\n");
}

TEST_F(TempRoot, IdentityNeverReachesTheShell)
{
    std::string marker = path("/pwned");
    // Three shell forms in one text: a substitution, backticks and a command behind a semicolon.
    // Any of them would create the marker if a shell read the text.
    std::string identity = "$(touch " + marker + ")`touch " + marker + "`;touch " + marker;
    tessard::write_sim_info(0x14, identity);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    // The identity must also arrive in the file byte for byte, with nothing quoted or dropped.
    EXPECT_EQ(read("/var/at/hspa_sim_info"),
              "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=" + identity + "\n");
}

}  // namespace
