// Reading the small text files of the utility library (NVRAM store, port map).
#include "tessard/platform/vgputil/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vgputil {

bool read_text_file(const std::string &path, std::string &out, std::size_t cap)
{
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    bool ok = true;
    while (out.size() < cap) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    if (out.size() > cap)
        out.resize(cap);
    return ok;
}

}  // namespace vgputil
