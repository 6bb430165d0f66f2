// Log lines through the platform log call, and the state-file shell commands.
#include "tessard/core/daemon_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/gateway_root.h"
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
    // Single quotes keep every character of the root prefix literal; a quote
    // inside is closed, escaped and reopened.
    std::string word = "'";
    for (const char c : gw::root_path(path)) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    word += '\'';
    return word;
}

void ats_echo(const char *text, const char *path, bool append, ats_run how)
{
    std::string cmd = "echo ";
    cmd += text;
    cmd += append ? " >> " : " > ";
    cmd += ats_shell_path(path);
    ats_shell(cmd.c_str(), how);
}
