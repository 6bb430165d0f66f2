// One run of linectl: its sub-commands in turn, up to the first failure.
#pragma once

#include "linectl/driver.h"

#include <span>

namespace linectl {

// Runs the sub-commands in `args` (the command line after the program name)
// against `out` and returns the exit status.
int run(std::span<const char *const> args, driver &out);

}  // namespace linectl
