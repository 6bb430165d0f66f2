// Printing the chip driver's result files.
#include "linectl/result.h"

#include "common/gateway_root.h"

#include <string_view>
#include <unistd.h>

namespace linectl {

namespace {

constexpr std::string_view result_file = "/tmp/linectl_result.txt";
constexpr std::string_view delt_result_file = "/tmp/linectl_result_delt.txt";

// The path as one shell word that cat takes for a file name.  The documented
// paths need no quotes; a root prefix from the environment may, and must not
// change what the command does.
std::string shell_word(std::string_view path)
{
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%";
    const std::string_view lead = path.starts_with('-') ? "./" : "";
    if (!path.empty() && path.find_first_not_of(plain) == std::string_view::npos)
        return std::string(lead) + std::string(path);
    std::string word = "'";
    word += lead;
    for (char c : path) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    word += '\'';
    return word;
}

}  // namespace

void print_result(context &ctx)
{
    const std::string path = gw::root_path(ctx.delt_mode ? delt_result_file : result_file);
    ctx.out.run_shell("cat " + shell_word(path));
    if (ctx.delt_mode)
        ::unlink(path.c_str());
}

}  // namespace linectl
