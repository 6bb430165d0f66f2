// The usage text of linectl.
#include "linectl/usage.h"

#include <cstdio>

namespace {

// Keeps the whole usage text in one literal and prints it on standard error, apart from anything
// written to standard output.
constexpr const char usage_text[] =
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
    "       linectl help\n";

}  // namespace

extern "C" int VGP_LINECTL_HelpProc(void)
{
    std::fputs(usage_text, stderr);
    // run() returns this as its own status when there are no arguments, so a bare call exits with
    // 0.
    return 0;
}
