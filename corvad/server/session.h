// One FTP session: its start, greeting, command loop and exit handling.
#pragma once

// Runs the session on the control connection of descriptors 0 and 2 (as
// inetd or the listening process leaves it); never returns.
[[noreturn]] void session_start(char **argv);
// Start-of-session initialisation: configuration (inetd mode), logs,
// registry and the initial change of root.
void session_init();
// Exit handling of a session process, run by exit; the process ends with
// it (see end_session_process).
void session_cleanup();
// Reads CONTROL_TIMEOUT, DATA_TIMEOUT, XFER_BUFSIZE and the write scripts
// into their variables, with the defaults and bounds of the session start.
void read_numeric_options();

