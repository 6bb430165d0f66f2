// Printing the chip driver's result files.
#include "linectl/result.h"

#include "common/gateway_root.h"
#include "common/shell_word.h"

#include <string_view>
#include <unistd.h>

namespace linectl {

namespace {

constexpr std::string_view result_file = "/tmp/linectl_result.txt";
constexpr std::string_view delt_result_file = "/tmp/linectl_result_delt.txt";

}  // namespace

void print_result(context &ctx)
{
    const std::string path = gw::root_path(ctx.delt_mode ? delt_result_file : result_file);
    // The documented path needs no quotes; a root prefix from the environment
    // may, and must not change what the command does.
    ctx.out.run_shell("cat " + gw::shell_word(path));
    if (ctx.delt_mode)
        ::unlink(path.c_str());
}

}  // namespace linectl
