// The daemon's log: each text appended to the named file.
#include "tessard/platform/vgputil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" int _syslog(const char *path, int level, const char *text)
{
    (void)level;
    if (path == nullptr || text == nullptr)
        return -1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const char *p = text;
    std::size_t left = std::strlen(text);
    int rc = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = -1;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    close(fd);
    return rc;
}
