/* Writes all n bytes to fd, again after an interrupted or partial write:
 * 0, or -1 with errno (EIO when a write puts no byte).  Shared by the
 * benchmarks' C helpers, which cc builds alone from their one source file,
 * so they cannot use the project's C++ write_all in common/. */
#ifndef BENCH_WRITE_ALL_H
#define BENCH_WRITE_ALL_H

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

static int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (w == 0) {
            errno = EIO;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

#endif
