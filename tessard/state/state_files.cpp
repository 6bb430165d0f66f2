// The state files other gateway programs read, written with shell echo commands of fixed text and numbers.
#include "tessard/state/state_files.h"

#include "common/gateway_root.h"
#include "tessard/platform/vgputil.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tessard {
namespace {

// Builds echo command lines that truncate or append to a state file and hands them to the shell,
// waiting for their end or not as the caller asks. The text goes into the command unquoted, so
// only fixed text and numbers may come this way, while the path is quoted when it needs it. The
// SIM information file uses two routes: echo lines that are waited for, then the card's identity
// written directly through a descriptor.
bool plain_path(std::string_view path)
{
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '/' || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return !path.empty();
}

// The prefix comes from the environment: a path with blanks or shell
// characters is passed in single quotes.
std::string shell_path(std::string_view path)
{
    std::string full = gw::root_path(path);
    if (plain_path(full))
        return full;
    std::string quoted = "'";
    for (char c : full) {
        // A single quote cannot stand inside single quotes, so /a'b becomes '/a'\''b': close,
        // escaped quote, reopen.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write leaves the rest for the next pass.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string echo_command(std::string_view text, EchoMode mode, std::string_view path)
{
    std::string cmd = "echo ";
    cmd += text;
    // The blank before the sign matters: in "echo 1> file" the shell would take the 1 as a
    // descriptor number and write an empty line.
    cmd += mode == EchoMode::truncate ? " > " : " >> ";
    cmd += shell_path(path);
    return cmd;
}

void echo_to_file(std::string_view text, EchoMode mode, std::string_view path, ShellRun run)
{
    std::string cmd = echo_command(text, mode, path);
    switch (run) {
    case ShellRun::wait:
        VGP_UTIL_ForkProcess(cmd.c_str(), -1, 0, 0);
        return;
    case ShellRun::no_hang:
        VGP_UTIL_ExecCmdNoHang(cmd.c_str());
        return;
    }
}

void write_state_digit(std::string_view path, int value)
{
    echo_to_file(std::to_string(value), EchoMode::truncate, path, ShellRun::no_hang);
}

void write_sim_info(uint32_t card_kind, std::optional<std::string_view> identity)
{
    char kind_line[32];
    std::snprintf(kind_line, sizeof kind_line, "CardKind=0x%02X", static_cast<unsigned>(card_kind));
    // This line truncates the file and the later ones append, so it must come first and be waited
    // for; kind 1 gives CardKind=0x01.
    echo_to_file(kind_line, EchoMode::truncate, sim_info_path, ShellRun::wait);
    echo_to_file("SimPinPukStatus= ", EchoMode::append, sim_info_path, ShellRun::wait);
    echo_to_file("PinPukTimes= ", EchoMode::append, sim_info_path, ShellRun::wait);
    if (!identity) {
        echo_to_file("BoardNum=00000000 ", EchoMode::append, sim_info_path, ShellRun::wait);
        return;
    }
    // The shell commands above have ended (the fork utility waits), so this
    // line lands after them.
    std::string path = gw::root_path(sim_info_path);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    std::string line = "BoardNum=";
    line += *identity;
    line += '\n';
    write_all(fd, line);
    ::close(fd);
}

}  // namespace tessard
