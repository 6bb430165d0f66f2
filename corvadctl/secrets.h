// The two passwords of the administrative console: from a file named on the
// command line, or typed at the terminal without echo; never from arguments.
#pragma once

#include <string>
#include <string_view>

namespace corvadctl {

struct admin_secrets {
    std::string admin;  // the password whose hash is ADMIN_PASS
    std::string root;   // root's system password
    ~admin_secrets();
};

// The longest password ADMIN_LOGIN takes, and its blank-free form.
constexpr size_t SECRET_MAX = 30;
// Empty when `secret` can be sent with ADMIN_LOGIN, else why not.
std::string secret_problem(std::string_view secret);

// Reads the administrative password and root's password, one a line, from
// `path`.  The file must not be readable or writable by others.
bool read_secrets_file(const std::string &path, admin_secrets &out, std::string &error);
// Asks for both at the controlling terminal with echo off.
bool read_secrets_terminal(admin_secrets &out, std::string &error);
// One password typed at the terminal with echo off, after `prompt`.
bool read_terminal_secret(const char *prompt, std::string &out, std::string &error);

}  // namespace corvadctl
