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

void ats_log(int level, const char *func, int line, const char *fmt, ...)
{
    char text[1024];
    const int head = std::snprintf(text, sizeof text, "[%16s: %4d]:", func, line);
    if (head < 0 || static_cast<std::size_t>(head) >= sizeof text)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + head, sizeof text - static_cast<std::size_t>(head), fmt, ap);
    va_end(ap);
    const std::string path = gw::root_path("/var/at/tessa.log");
    // The daemon is the log's only writer, so the size check and the move
    // need no lock; when the move fails the line is still appended.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 &&
        st.st_size + static_cast<off_t>(std::strlen(text)) > ATS_LOG_LIMIT)
        (void)rename(path.c_str(), (path + ".1").c_str());
    (void)_syslog(path.c_str(), level, text);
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
