// The command table and the dispatcher of control lines.
#pragma once

#include "corvad/protocol/command_table.h"

// Handles one command line (changed in place): control bytes removed, the
// first row whose name is a case-insensitive prefix taken, its
// ALLOWCOMMAND_ switch and the state gate applied.  Returns 1 when the
// command was refused, else 0.
int parsecmd(char *line);

// The handler of commands that this build does not offer yet.
void command_not_implemented(char *argument);
