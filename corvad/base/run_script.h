// The pre- and post-write script runner, and the options of data sockets.
#pragma once

// Runs `script` (no shell, no search path) with `argument` as its only
// argument, with every user and group id set to the session's effective
// ones, and waits for it.  Returns 1 when it ran, 0 when it could not fork.
int run_script(const char *script, const char *argument);

// SO_REUSEADDR on for a data socket, its send buffer left to the kernel;
// failures are ignored.
void set_data_sockopts(int fd);
