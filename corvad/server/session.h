// One FTP session: its start, greeting, command loop and exit handling.
#pragma once

#include <cstddef>

// Runs the session on the control connection of descriptors 0 and 2 (as
// inetd or the listening process leaves it); never returns.
[[noreturn]] void session_start(char **argv);
// Start-of-session initialisation: configuration (inetd mode), logs,
// registry and the initial change of root.
void session_init();
// Exit handling of a session process (registered with atexit).
void session_cleanup();
// A message file is sent up to this many bytes.
inline constexpr size_t MESSAGE_FILE_MAX = 64 * 1024;

// Sends each line of the file at `path` as "%i-%s" with `code`, up to
// MESSAGE_FILE_MAX bytes of the file; nothing when the path is empty or names
// no plain file that can be opened.
void print_file(int code, const char *path);

// Reads CONTROL_TIMEOUT, DATA_TIMEOUT, XFER_BUFSIZE and the write scripts
// into their variables, with the defaults and bounds of the session start.
void read_numeric_options();

