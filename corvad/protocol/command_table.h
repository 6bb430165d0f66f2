// The rows of the command table.  HELP and FEAT walk the table, and the
// table names their handlers: the table's definition (commands.cpp) includes
// the handlers, the handlers include only this header.
#pragma once

#include <cstdint>

#include "corvad/base/session_state.h"

// A handler gets the argument text of its command (possibly empty), which it
// may change in place.
using command_function = void (*)(char *argument);

struct command_entry {
    const char *name;        // command word, upper case
    const char *syntax;      // help text shown by HELP
    command_function function;
    session_state state_needed;  // lowest session state in which it runs
    uint8_t showinfeat;      // 1: listed by FEAT
};

// The 39 commands in matching order, ended by a row with a null name.
extern const command_entry commands[];
