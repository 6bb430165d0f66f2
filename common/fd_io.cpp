// Whole-buffer reads and writes on a descriptor.
#include "common/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace gw {

bool write_all(int fd, const void *data, size_t len, write_call call)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = call(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, std::string_view data, write_call call)
{
    return write_all(fd, data.data(), data.size(), call);
}

read_result read_all(int fd, void *buf, size_t len, read_call call)
{
    char *p = static_cast<char *>(buf);
    size_t count = 0;
    while (count < len) {
        const ssize_t n = call(fd, p + count, len - count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {read_end::failed, count};
        }
        if (n == 0)
            return {read_end::eof, count};
        count += static_cast<size_t>(n);
    }
    return {read_end::full, count};
}

read_result read_all(int fd, std::string &out, size_t cap, read_call call)
{
    char chunk[1024];
    size_t count = 0;
    for (;;) {
        const size_t want = cap - count < sizeof chunk ? cap - count : sizeof chunk;
        const read_result got = read_all(fd, chunk, want, call);
        out.append(chunk, got.count);
        count += got.count;
        if (got.end != read_end::full || count == cap)
            return {got.end, count};
    }
}

}  // namespace gw
