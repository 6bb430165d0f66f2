// The FILE_AUTH user file as corvadctl passwd changes it: groups of four
// blank-separated tokens (name, password or its hash, an unused token, home
// directory), one user a line.
#pragma once

#include <string>
#include <string_view>

namespace corvadctl {

// Empty when `name` can stand as a user name of the file, else why not.
std::string user_name_problem(std::string_view name);
// Empty when `home` can stand as a home directory of the file, else why not.
std::string home_problem(std::string_view home);

// `text` (the whole file) with the line of `name` replaced by `line`, or with
// `line` appended when the file has no entry of that name (`replaced` tells
// which).  False with
// `error` set when the file is not in groups of four tokens or the entry of
// `name` does not stand alone on its line (corvad would read the new line
// otherwise than meant).
bool replace_user_line(const std::string &text, std::string_view name, const std::string &line,
                       std::string &result, bool &replaced, std::string &error);

}  // namespace corvadctl
