// corvadctl who, kick and log: the administrative console of a running corvad.
#pragma once

#include <string>

#include "corvadctl/console.h"

namespace corvadctl {

struct console_options {
    console_address where;
    std::string password_file;  // empty: ask at the terminal
};

// Each prints what the server answers and returns the exit status: 0 done,
// 1 the server could not be reached, refused the login or the command.
int console_who(const console_options &options);
int console_kick(const console_options &options, long pid);
// Follows the status log until SIGINT or SIGTERM, then stops the stream.
int console_log(const console_options &options);

}  // namespace corvadctl
