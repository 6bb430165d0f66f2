// Quoting a path for a shell command line.
#include "common/shell_word.h"

namespace gw {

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

}  // namespace gw
