// corvadctl check and show: the configuration file as corvad reads it.
#pragma once

#include <string>

namespace corvadctl {

// Prints every line of `path` that corvad ignores or does not take as
// written, "FILE:LINE: why"; returns 0 when there is none, else 1.
int config_check_file(const std::string &path);

struct show_request {
    std::string path;
    std::string user;   // "": nobody logged in yet
    std::string group;  // "": the account's own group
    std::string dir;    // the working directory as the client sees it
};
// Prints the effective value of every option for that user, group and
// directory, with the section and line it comes from, or "default".
// Returns 0, or 1 when the file cannot be read or the group does not exist.
int config_show(const show_request &request);

}  // namespace corvadctl
