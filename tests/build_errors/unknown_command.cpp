// must not build: not_a_command_of_the_table
#include "corvad/base/command_names.h"

const char *dele() { return command_name("DELX"); }
