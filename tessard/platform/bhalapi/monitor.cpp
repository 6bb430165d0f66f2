// The board monitor's wake-up; our stand-in leaves one "wakeup" line per call.
#include "tessard/platform/bhalapi.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/gateway_root.h"

extern "C" int BSP_SYS_WakeupMonitorTask(void)
{
    int fd = open(gw::root_path("/var/bhal_monitor_wakeups").c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    static const char line[] = "wakeup\n";
    ssize_t n;
    do
        n = write(fd, line, sizeof line - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == static_cast<ssize_t>(sizeof line - 1) ? 0 : -1;
}
