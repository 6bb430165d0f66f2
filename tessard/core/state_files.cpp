// The state files and pid files other gateway programs read: umts_state, hspa_sim_info, datastatics, tessa.pid, ...
#include "tessard/core/state_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"
#include "tessard/core/daemon_log.h"

namespace tessard {
namespace {

gw::unique_fd open_for_writing(const std::string &path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return gw::unique_fd(fd);
}

}  // namespace

bool replace_state_file(const char *path, std::string_view content)
{
    const std::string target = gw::root_path(path);
    const std::string temp = target + ".tmp";
    // A temp file left by an earlier run (or anything else by that name,
    // a link included) is removed, never written through.
    (void)::unlink(temp.c_str());
    gw::unique_fd fd = open_for_writing(temp, O_EXCL);
    if (!fd.valid()) {
        ATS_LOG(1, "cannot write %s\n", temp.c_str());
        return false;
    }
    const bool written = gw::write_all(fd.get(), content);
    const bool closed = fd.close() == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ATS_LOG(1, "cannot replace %s\n", target.c_str());
        (void)::unlink(temp.c_str());
        return false;
    }
    return true;
}

void write_state_digit(const char *path, int value)
{
    ats_echo(std::to_string(value).c_str(), path, false, ats_run::nohang);
}

void reset_sim_info()
{
    ats_echo("CardKind=0x14", sim_info_path, false, ats_run::wait);
    ats_echo("SimPinPukStatus= ", sim_info_path, true, ats_run::wait);
    ats_echo("PinPukTimes= ", sim_info_path, true, ats_run::wait);
    ats_echo("BoardNum= ", sim_info_path, true, ats_run::wait);
}

void write_sim_info(uint32_t card_kind, std::optional<std::string_view> identity)
{
    char kind_line[32];
    std::snprintf(kind_line, sizeof kind_line, "CardKind=0x%02X", static_cast<unsigned>(card_kind));
    ats_echo(kind_line, sim_info_path, false, ats_run::wait);
    ats_echo("SimPinPukStatus= ", sim_info_path, true, ats_run::wait);
    ats_echo("PinPukTimes= ", sim_info_path, true, ats_run::wait);
    if (!identity) {
        ats_echo("BoardNum=00000000 ", sim_info_path, true, ats_run::wait);
        return;
    }
    // The commands above have ended (they are waited for), so this line
    // lands after them.
    std::string path = gw::root_path(sim_info_path);
    const gw::unique_fd fd = open_for_writing(path, O_APPEND);
    if (!fd.valid()) {
        ATS_LOG(1, "cannot append the identity to %s\n", path.c_str());
        return;
    }
    std::string line = "BoardNum=";
    line += *identity;
    line += '\n';
    if (!gw::write_all(fd.get(), line))
        ATS_LOG(1, "cannot append the identity to %s\n", path.c_str());
}

}  // namespace tessard
