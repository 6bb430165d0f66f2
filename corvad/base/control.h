// The control connection: replies through control_printf, and the one line
// reader with its own buffer that every reader of command lines shares.
//
// Commands arrive on descriptor 0 and replies leave on descriptor 2 (both the
// client's socket).  Everything that reads the control connection goes
// through this reader, so input already buffered is never lost between the
// buffer and the socket: control_input_buffered() is true as soon as one
// byte is waiting here, and control_wait_input() reports it without
// touching the socket.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string>

#include "corvad/base/limits.h"

// Reply classes recorded in the status log.
inline constexpr int REPLY_POSITIVE = 1;
inline constexpr int REPLY_NEGATIVE = 2;

// Sends one reply: the formatted text cut to 255 characters, then CR LF, in
// one write; records it (without CR characters) in the status log as a reply
// of `reply_class`.  In a session a failed write ends the session.
void control_printf(int reply_class, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes bytes to the control connection as they are: not cut, not logged
// (listing lines of STAT, the administrative listings).  Returns false when
// the write failed (the session then ends, as for control_printf).
bool control_write(const char *data, size_t length);

// Makes a failed write end the session (exit status 0, through its exit
// handling).  The session turns it on at start and off when it ends.
void control_end_on_write_failure(bool on);

// Reads one line like fgets: up to and including its LF, at most size - 1
// bytes, terminated.  Blocks until a line (or size - 1 bytes) is there;
// signals are handled while it waits.  Returns the number of bytes stored,
// or -1 at end of input or on a read error with nothing left to return.
ssize_t control_read_line(char *line, size_t size);

enum class command_line { complete, too_long, ended };

// Reads one whole command line and stores it in `line` without its line end
// (the LF and one CR directly before it).  A line longer than
// COMMAND_LINE_MAX is consumed up to and including its LF and answered
// `too_long`; `line` then holds its first COMMAND_LINE_MAX characters.  At
// end of input a last line without LF is returned as it is (`complete`);
// `ended` when nothing is left.  Signals are handled while it waits.
command_line control_read_command(std::string &line);

// True when bytes of the control connection are already in the buffer.
bool control_input_buffered();

// Results of control_wait_input (a bit set).
inline constexpr int CONTROL_INPUT = 1;
inline constexpr int OTHER_INPUT = 2;

// Waits up to timeout_ms (negative: no limit; 0: just looks) until the
// control connection has input (buffered or on the socket) or `other_fd`
// (ignored when negative) is readable.  Returns a set of CONTROL_INPUT and
// OTHER_INPUT, 0 on time-out, -1 when the wait failed.  End of input counts
// as input: the next read then reports it.
int control_wait_input(int other_fd, int timeout_ms);

// Forgets buffered input (for tests and a new session).
void control_reset();
