// The daemon's log: each text appended to the named file.
#include "tessard/platform/vgputil.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/unique_fd.h"

extern "C" int _syslog(const char *path, int level, const char *text)
{
    (void)level;
    if (path == nullptr || text == nullptr)
        return -1;
    const gw::unique_fd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return -1;
    return gw::write_all(fd.get(), text) ? 0 : -1;
}
