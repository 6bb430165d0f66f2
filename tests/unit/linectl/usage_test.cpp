// The usage text and its exported printer.
#include "linectl/usage.h"

#include <gtest/gtest.h>

namespace {

// Captures both standard streams around one call of the usage printer, then compares its status
// and its whole text. Because the comparison is exact, a changed option, blank or line break in
// the usage text fails here until the expected text is changed too.
TEST(Usage, PrintsFifteenLinesOnStandardErrorAndReturnsZero)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = VGP_LINECTL_HelpProc();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    // Adjacent literals join into one string, so the two delt literals form a single output line.
    // That makes fifteen line feeds in sixteen literals.
    EXPECT_EQ(err,
              "Usage: linectl begin\n"
              "                 [--up]\n"
              "                 [--modulation {a|d|l|t|2|p|e|m}]\n"
              "                 [--bitswap {on|off}]\n"
              "                 [--sra {on|off}]\n"
              "       linectl end\n"
              "       linectl connect [--up] [--down]\n"
              "       linectl info [--state] [--show] [--stats]\n"
              "       linectl fwversion\n"
              "       linectl driverversion\n"
              "       linectl version\n"
              "       linectl delt [--start] [--status] [--show "
              "{actpsd|actatp|hlinscale|hlin|qln|snr|bits|gains}]\n"
              "       linectl uptime\n"
              "       linectl delay\n"
              "       linectl help\n");
}

}  // namespace
