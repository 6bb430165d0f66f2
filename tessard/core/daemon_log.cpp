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

// Who holds lines, and at which level.
ats_held_lines g_held = nullptr;
int g_held_level = 0;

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
    char text[1024];
    const int head = std::snprintf(text, sizeof text, "[%16s: %4d]:", func, line);
    if (head < 0 || static_cast<std::size_t>(head) >= sizeof text)
        return;
    std::vsnprintf(text + head, sizeof text - static_cast<std::size_t>(head), fmt, ap);
    const long len = static_cast<long>(std::strlen(text));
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
    pending_ += text;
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

void ats_log_hold(int level, ats_held_lines write)
{
    if (g_held != nullptr && (g_held != write || g_held_level != level))
        ats_log_write_held();
    g_held_level = level;
    g_held = write;
}

void ats_log_write_held()
{
    const ats_held_lines write = g_held;
    if (write == nullptr)
        return;
    g_held = nullptr;
    ats_log_batch batch(g_held_level);
    write(batch);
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
