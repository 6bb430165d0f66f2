// The command table and the dispatcher of control lines.
#pragma once

#include <cstdint>

// A handler gets the argument text of its command (possibly empty), which it
// may change in place.
using command_function = void (*)(char *argument);

struct command_entry {
    const char *name;        // command word, upper case
    const char *syntax;      // help text shown by HELP
    command_function function;
    int8_t state_needed;     // lowest session state in which it runs
    uint8_t showinfeat;      // 1: listed by FEAT
};

// The 39 commands in matching order, ended by a row with a null name.
extern const command_entry commands[];

// Handles one command line (changed in place): control bytes removed, the
// first row whose name is a case-insensitive prefix taken, its
// ALLOWCOMMAND_ switch and the state gate applied.  Returns 1 when the
// command was refused, else 0.
int parsecmd(char *line);

// The handler of commands that this build does not offer yet.
void command_not_implemented(char *argument);
