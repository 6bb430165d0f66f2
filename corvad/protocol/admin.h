// The administrative console: ADMIN_LOGIN, its own command loop and its six commands.
#pragma once

#include <string_view>

// The ADMIN_LOGIN row of the command table; the argument is the
// administrative password, a blank and root's system password.  It never
// returns: a refusal ends the session with status 1, and after a success the
// session runs the administrative loop until it ends.
[[noreturn]] void command_admin_login(char *argument);

// Refuses the administrative login: "421 Login incorrect." and the end of the
// session with status 1.
[[noreturn]] void admin_login_failed();

// Handles one raw line of the administrative loop, as read (with its line
// end).  Returns 0 when a handler ran, 1 for an unknown command.
int admin_parsecmd(std::string_view raw);
