// ADMIN_WHO's listing of the live sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The header lines, as ADMIN_WHO sends them (bare LF line ends).
inline constexpr std::string_view ADMIN_WHO_HEAD =
    "200-User listing follows.\n"
    "200-PID       User           Host                Login time\n";
inline constexpr std::string_view ADMIN_WHO_TAIL = "200 User listing finished.\n";

// One session line: "200-" and the process id, user name and host name
// left-aligned in 10, 15 and 20 columns, then the login time in the ctime
// form of local time, which ends the line with a LF.  The names come from
// the registry's fixed fields and may fill them without a terminator; only
// their text up to the first NUL is used.  A control byte in a name (a
// host name from a reverse look-up can hold anything) is shown as '?', so a
// name can never start a line of its own on the console.
std::string admin_who_line(int32_t pid, std::string_view user, std::string_view host,
                           int32_t login_time);
