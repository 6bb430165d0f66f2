// must build
#include "corvad/base/command_names.h"
#include "corvad/base/config.h"

// Reads a switch, two numbers, a text and a listed command through the matching accessors, which
// the compiler must accept.
bool fxp() { return option_on(option::ALLOW_FXP); }
int32_t mask() { return option_int(option::UMASK); }
int32_t timeout() { return option_int(option::CONTROL_TIMEOUT, option_read::reread); }
const char *greeting() { return option_text(option::HELLO_STRING); }
bool dele_allowed() { return command_allowed(command_name("DELE")); }
