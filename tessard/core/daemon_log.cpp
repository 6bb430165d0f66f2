// Log lines through the platform log call, and the state-file shell commands.
#include "tessard/core/daemon_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/gateway_root.h"
#include "common/shell_word.h"
#include "tessard/core/daemon_limits.h"
#include "tessard/platform/vgputil.h"

namespace {

// Lines are handed to the log at the latest once this much is pending, so a
// flood of them needs no more memory.
constexpr std::size_t BATCH_MAX = 4096;

// One formatted line at most.
constexpr std::size_t LOG_LINE_MAX = 1024;

// Held lines, formatted, back to back.  Plain arrays whose count moves only
// after a line is complete: a jump out of a terminating handler may cut into
// a hold, and the exit's own log line then writes what was held whole.
constexpr int HELD_LINES_MAX = 64;
struct held_lines {
    int level = 0;
    int count = 0;
    std::size_t used = 0;
    long len[HELD_LINES_MAX] = {};
    char text[BATCH_MAX] = {};
};
held_lines g_held;

// Formats "[%16s: %4d]:" and the text into `text`; its length, or -1.
long format_line(char (&text)[LOG_LINE_MAX], const char *func, int line, const char *fmt, va_list ap)
{
    const int head = std::snprintf(text, sizeof text, "[%16s: %4d]:", func, line);
    if (head < 0 || static_cast<std::size_t>(head) >= sizeof text)
        return -1;
    std::vsnprintf(text + head, sizeof text - static_cast<std::size_t>(head), fmt, ap);
    return static_cast<long>(std::strlen(text));
}

} // namespace

ats_log_batch::ats_log_batch(int level) : level_(level), path_(gw::root_path("/var/at/tessa.log"))
{
    ats_log_write_held();
}

ats_log_batch::~ats_log_batch()
{
    flush();
}

void ats_log_batch::flush()
{
    if (pending_.empty())
        return;
    (void)_syslog(path_.c_str(), level_, pending_.c_str());
    pending_.clear();
}

void ats_log_batch::vadd(const char *func, int line, const char *fmt, va_list ap)
{
    char text[LOG_LINE_MAX];
    const long len = format_line(text, func, line, fmt, ap);
    if (len >= 0)
        add_line(text, len);
}

void ats_log_batch::add_line(const char *text, long len)
{
    // The daemon is the log's only writer: its size is read once a batch,
    // and the size check and the move need no lock.  When the move fails
    // the line is still appended (and the next line tries again).
    if (size_ < 0) {
        struct stat st;
        size_ = stat(path_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    if (size_ + len > ATS_LOG_LIMIT) {
        flush();
        if (rename(path_.c_str(), (path_ + ".1").c_str()) == 0)
            size_ = 0;
    }
    if (pending_.size() + static_cast<std::size_t>(len) > BATCH_MAX)
        flush();
    pending_.append(text, static_cast<std::size_t>(len));
    size_ += len;
}

void ats_log_batch::add(const char *func, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vadd(func, line, fmt, ap);
    va_end(ap);
}

void ats_log(int level, const char *func, int line, const char *fmt, ...)
{
    ats_log_batch batch(level);
    va_list ap;
    va_start(ap, fmt);
    batch.vadd(func, line, fmt, ap);
    va_end(ap);
}

void ats_log_hold(int level, const char *func, int line, const char *fmt, ...)
{
    char text[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    const long len = format_line(text, func, line, fmt, ap);
    va_end(ap);
    if (len < 0)
        return;
    const std::size_t n = static_cast<std::size_t>(len);
    if (g_held.count > 0 &&
        (level != g_held.level || g_held.count == HELD_LINES_MAX || g_held.used + n > BATCH_MAX))
        ats_log_write_held();
    g_held.level = level;
    std::memcpy(g_held.text + g_held.used, text, n);
    g_held.len[g_held.count] = len;
    g_held.used += n;
    g_held.count = g_held.count + 1;
}

void ats_log_write_held()
{
    if (g_held.count == 0)
        return;
    // Taken before the writes: lines cut short by a jump out of a handler
    // are not written a second time.
    const int count = g_held.count;
    g_held.count = 0;
    g_held.used = 0;
    ats_log_batch batch(g_held.level);
    const char *text = g_held.text;
    for (int i = 0; i < count; ++i) {
        batch.add_line(text, g_held.len[i]);
        text += g_held.len[i];
    }
}

void ats_shell(const char *cmd, ats_run how)
{
    switch (how) {
    case ats_run::wait:
        (void)VGP_UTIL_ForkProcess(cmd, -1, 0, 0);
        return;
    case ats_run::nohang:
        (void)VGP_UTIL_ExecCmdNoHang(cmd);
        return;
    }
}

std::string ats_shell_path(const char *path)
{
    return gw::shell_word(gw::root_path(path));
}

void ats_echo(const char *text, const char *path, bool append, ats_run how)
{
    std::string cmd = "echo ";
    cmd += text;
    cmd += append ? " >> " : " > ";
    cmd += ats_shell_path(path);
    ats_shell(cmd.c_str(), how);
}
