// The daemon's log lines in /var/at/tessa.log and the shell commands that write its state files.
#pragma once

#include <cstdarg>
#include <string>

// Appends one line to the log through the platform's _syslog.  The text
// starts "[%16s: %4d]:" with `func` right-aligned and `line`, then `fmt`.
// Levels used: 1 and 4.  A line that would take the log past ATS_LOG_LIMIT
// first moves it to tessa.log.1.
void ats_log(int level, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
#define ATS_LOG(level, ...) ats_log((level), __func__, __LINE__, __VA_ARGS__)

// Lines of one level logged together, such as those the signal handlers
// leave for the main loop: the log ends up exactly as with one ats_log call
// per line, moved aside before the same line, but the lines between two
// such points go out in one _syslog call.  The rest is appended when the
// batch ends.
class ats_log_batch {
public:
    explicit ats_log_batch(int level);
    ~ats_log_batch();
    ats_log_batch(const ats_log_batch &) = delete;
    ats_log_batch &operator=(const ats_log_batch &) = delete;

    void add(const char *func, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
    void vadd(const char *func, int line, const char *fmt, va_list ap);

private:
    void flush();

    int level_;
    std::string path_;
    long size_ = -1; // the log's size with the lines added; -1 until the first
    std::string pending_;
};

// Lines whose formatting and file work may wait for a moment when the daemon
// waits anyway: the card working on a command just written
// (ats_fill_stream), or the main loop about to sleep.  Their owner keeps what
// they say and holds them with its `write`, which adds them to the batch it
// is handed and forgets them.  Held lines are written before any line logged
// after them, so the log ends up the same, line for line and moved aside at
// the same line, as with one ats_log call per line.
using ats_held_lines = void (*)(ats_log_batch &log);
void ats_log_hold(int level, ats_held_lines write);
// Writes the held lines now; nothing when none are held.
void ats_log_write_held();

// How a state-file command runs: waited for (VGP_UTIL_ForkProcess), or
// without the daemon waiting (VGP_UTIL_ExecCmdNoHang).  Both keep the order
// in which the commands were issued.
enum class ats_run { wait, nohang };

// Runs a fixed shell command line.
void ats_shell(const char *cmd, ats_run how);
// The prefixed `path` as one shell word: whatever $GATEWAY_ROOT holds (blanks,
// quotes, shell characters) cannot change what a command line does.
std::string ats_shell_path(const char *path);
// Runs "echo TEXT > PATH" (or ">>" when `append`) with the prefixed path.
// TEXT must be fixed text or numbers of the daemon's own, never card text.
void ats_echo(const char *text, const char *path, bool append, ats_run how);
