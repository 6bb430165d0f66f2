// The names of the options that corvad reads, so that a configuration line
// naming anything else can be reported as ignored.
#pragma once

#include <span>

// True when `name` (compared without regard to case) is an option that some
// part of corvad looks up: one of the table, or ALLOWCOMMAND_ followed by a
// command of the command table.
bool config_known_option(const char *name);
// The table of option names (upper case, without the ALLOWCOMMAND_ family).
std::span<const char *const> config_option_names();
