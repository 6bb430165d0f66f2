// The names of the FTP commands in the order of the command table, for code
// that needs the names without the handlers: the ALLOWCOMMAND_ switches of
// the configuration, and corvadctl, which would otherwise carry every
// command handler of the server.  A unit test holds it against the table.
#pragma once

#include <array>

inline constexpr std::array<const char *, 39> command_names = {
    "USER", "PASS", "XPWD", "PWD",  "TYPE", "PORT", "EPRT", "PASV",        "EPSV", "ALLO",
    "STOR", "APPE", "RETR", "LIST", "NLST", "SYST", "MDTM", "XCWD",        "CWD",  "XCUP",
    "CDUP", "DELE", "XMKD", "MKD",  "XRMD", "RMD",  "NOOP", "RNFR",        "RNTO", "REST",
    "SIZE", "QUIT", "HELP", "STAT", "SITE", "FEAT", "ADMIN_LOGIN", "MGET", "MPUT",
};
