// The chip driver's command file and the shell, as the real tool uses them.
#include "linectl/driver.h"

#include "common/gateway_root.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace linectl {

namespace {

constexpr std::string_view command_file = "/proc/tc3162/tcci_cmd";

int open_retrying(const char *path)
{
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

// The driver takes each write() on its command file as one command, so the
// line goes out in a single call, and a short write is a failure rather than
// something to continue.  The file is opened afresh for every line and never
// created: a missing driver must not turn into a plain file.
bool system_driver::write_line(std::string_view line)
{
    const std::string path = gw::root_path(command_file);
    gw::unique_fd fd(open_retrying(path.c_str()));
    if (!fd.valid()) {
        std::puts("open /proc/tc3162/tcci_cmd fail");
        return false;
    }
    ssize_t n;
    do
        n = ::write(fd.get(), line.data(), line.size());
    while (n < 0 && errno == EINTR);
    const bool written = n == static_cast<ssize_t>(line.size());
    // On Linux the descriptor is gone after close() even when it reports EINTR.
    const bool closed = fd.close() == 0 || errno == EINTR;
    if (!written || !closed) {
        std::puts("write /proc/tc3162/tcci_cmd fail");
        return false;
    }
    return true;
}

void system_driver::run_shell(const std::string &command)
{
    // The child writes straight to our descriptors: what we printed so far
    // must be out first.
    std::fflush(nullptr);
    const int status = std::system(command.c_str());
    (void)status;
}

}  // namespace linectl
