// The text log: a file named by LOGFILE, the system log, or nowhere.
#pragma once

// `target` is the LOGFILE option's value: "syslog" (any case) for the system
// log, a file name to append to, or "" for no text log.  The caller reads it
// from the configuration, so the log, which the configuration writes to,
// needs nothing from it.

// Opens the text log and the status log (the session's two shared logs);
// ends the process with status 1 after a 421 reply when `target` names a
// file that cannot be opened.
void log_init(const char *target);
// Opens the text log, runs `write` and closes the log again: for the
// listening process, which keeps no log open.  Nothing is written when the
// log cannot be opened.
void log_briefly(const char *target, void (*write)());
// Closes the text log (or the system-log connection) and the status log's
// write stream.
void log_end();
// Writes one text-log entry; the message carries its own line feed.
void corvad_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
