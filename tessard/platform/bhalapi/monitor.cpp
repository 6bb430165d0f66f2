// The board monitor's wake-up; our stand-in leaves one "wakeup" line per call.
#include "tessard/platform/bhalapi.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"

extern "C" int BSP_SYS_WakeupMonitorTask(void)
{
    const gw::unique_fd fd(open(gw::root_path("/var/bhal_monitor_wakeups").c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return -1;
    return gw::write_all(fd.get(), "wakeup\n") ? 0 : -1;
}
