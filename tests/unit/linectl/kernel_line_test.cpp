// The kernel line buffer and its hand-over: words, the 1024-byte cap, the modulation command.
#include "linectl/kernel_line.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using linectl::kernel_line;

// Builds kernel lines word by word and sends them through a recording driver. The buffer keeps a
// blank before each word, and sending puts the program name in front. A selected modulation
// standard turns one send into a shell command and leaves the words unsent.
TEST(KernelLine, EachWordFollowsOneBlank)
{
    kernel_line line;
    EXPECT_EQ(line.words(), "");
    line.add("begin");
    line.add("--sra");
    line.add("on");
    EXPECT_EQ(line.words(), " begin --sra on");
}

TEST(KernelLine, WordsThatWouldNotFitWithTheTerminatorAreDropped)
{
    kernel_line fits;
    fits.add(std::string(1022, 'a'));  // blank + 1022 + terminator = 1024
    EXPECT_EQ(fits.words().size(), 1023u);
    fits.add("b");
    EXPECT_EQ(fits.words().size(), 1023u);

    kernel_line too_long;
    // Blank, 1023 letters and terminator would need 1025 bytes. The word is dropped whole, not
    // cut, and a later short word still goes in.
    too_long.add(std::string(1023, 'a'));
    too_long.add("b");
    EXPECT_EQ(too_long.words(), " b");
}

TEST(KernelLine, IsSentAsLinectlAndTheWordsWithoutLineEnd)
{
    linectl_test::recording_driver out;
    linectl::context ctx{out};
    kernel_line line;
    line.add("version");
    EXPECT_TRUE(linectl::send_line(ctx, line));
    EXPECT_EQ(out.events, std::vector<std::string>{"line linectl version"});
}

TEST(KernelLine, SelectedStandardsRunTheShellCommandInsteadAndAreCleared)
{
    linectl_test::recording_driver out(0);  // the command file would refuse
    linectl::context ctx{out};
    ctx.modulation = {0, 1, 0, 1, 1};
    kernel_line line;
    line.add("begin");
    EXPECT_TRUE(linectl::send_line(ctx, line));
    EXPECT_EQ(ctx.modulation, (std::array<int, 5>{}));
    // The first send cleared the selection, so the same line now goes to the command file, which
    // refuses it.
    EXPECT_FALSE(linectl::send_line(ctx, line));
    EXPECT_EQ(out.events, (std::vector<std::string>{"shell wan ghs set std manual 0 1 0 1 1",
                                                    "line linectl begin"}));
}

}  // namespace
