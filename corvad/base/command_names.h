// The names of the FTP commands in the order of the command table, for code
// that needs the names without the handlers: the ALLOWCOMMAND_ switches of
// the configuration, and corvadctl, which would otherwise carry every
// command handler of the server.  A unit test holds it against the table.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<const char *, 39> command_names = {
    "USER", "PASS", "XPWD", "PWD",  "TYPE", "PORT", "EPRT", "PASV",        "EPSV", "ALLO",
    "STOR", "APPE", "RETR", "LIST", "NLST", "SYST", "MDTM", "XCWD",        "CWD",  "XCUP",
    "CDUP", "DELE", "XMKD", "MKD",  "XRMD", "RMD",  "NOOP", "RNFR",        "RNTO", "REST",
    "SIZE", "QUIT", "HELP", "STAT", "SITE", "FEAT", "ADMIN_LOGIN", "MGET", "MPUT",
};

namespace command_names_check {
// Not constexpr: reached while the program is built, it stops the build.
void not_a_command_of_the_table();
}  // namespace command_names_check

// A command name checked against the table when the program is built.
consteval const char *command_name(std::string_view name)
{
    for (const char *command : command_names)
        if (name == command)
            return command;
    command_names_check::not_a_command_of_the_table();
    return nullptr;
}
