// Status-log entries ("pid type class message") as corvadctl log prints them.
#pragma once

#include <string>
#include <string_view>

namespace corvadctl {

// The column heads of the printed entries.
extern const char STATUS_HEADER[];

// One entry in readable columns: process id, kind (transfer error, session,
// command or reply), reply class (positive, negative) and the text.
// Passwords of PASS and ADMIN_LOGIN lines show as "****", control bytes as
// '?'.  A line that is no entry is printed as it is (control bytes shown).
// The empty line that follows a transfer error gives "".
std::string format_status_line(std::string_view raw);

}  // namespace corvadctl
