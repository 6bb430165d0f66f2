/* The physical limits of the transfer benchmark: a plain HTTP server on one
 * port that either sends a file with sendfile (GET) or writes what is PUT to
 * a file (PUT), one connection at a time, so that curl measures the link and
 * the disk without any FTP logic in the way.
 *
 *   limit [-b ADDRESS] PORT FILE [fsync]
 *
 * serves GET (sends FILE) and PUT (writes FILE; when FILE is a directory,
 * the file of the request path's last name in it).  It listens on loopback,
 * or on ADDRESS (the benchmark's own network namespaces).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../write_all.h"
#include "listen_on.h"

#define BLOCK 65536

static void serve(int c, const char *path, int sync)
{
    static char buf[BLOCK];
    size_t have = 0;
    char *end = NULL;
    while (!end && have < sizeof buf - 1) {
        ssize_t n = recv(c, buf + have, sizeof buf - 1 - have, 0);
        if (n <= 0)
            return;
        have += (size_t)n;
        buf[have] = '\0';
        end = strstr(buf, "\r\n\r\n");
    }
    if (!end)
        return;
    size_t head = (size_t)(end + 4 - buf);
    if (strncmp(buf, "GET ", 4) == 0) {
        int fd = open(path, O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return;
        char hdr[128];
        int len = snprintf(hdr, sizeof hdr, "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\n\r\n",
                           (long long)st.st_size);
        write_all(c, hdr, (size_t)len);
        off_t left = st.st_size;
        while (left > 0) {
            ssize_t s = sendfile(c, fd, NULL, (size_t)(left > (1 << 30) ? (1 << 30) : left));
            if (s <= 0) {
                if (s < 0 && errno == EINTR)
                    continue;
                break;
            }
            left -= s;
        }
        close(fd);
    } else if (strncmp(buf, "PUT ", 4) == 0) {
        const char *cl = strcasestr(buf, "Content-Length:");
        long long want = cl ? atoll(cl + 15) : 0;
        char target[4096];
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            const char *name = buf + 4;
            const char *end_name = strchr(name, ' ');
            const char *slash = name;
            for (const char *p = name; p < end_name; ++p)
                if (*p == '/')
                    slash = p + 1;
            if (!end_name || end_name == slash)
                return;
            snprintf(target, sizeof target, "%s/%.*s", path, (int)(end_name - slash), slash);
            path = target;
        }
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return;
        size_t extra = have - head;
        if (extra > 0 && write(fd, buf + head, extra) != (ssize_t)extra)
            return;
        want -= (long long)extra;
        while (want > 0) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            if (write(fd, buf, (size_t)n) != n)
                break;
            want -= n;
        }
        if (sync)
            fsync(fd);
        close(fd);
        const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        write_all(c, ok, sizeof ok - 1);
    }
}

int main(int argc, char **argv)
{
    struct in_addr address;
    if (bind_address("limit", &argc, &argv, &address) != 0)
        return 2;
    if (argc < 3) {
        fprintf(stderr, "usage: limit [-b ADDRESS] PORT FILE [fsync]\n");
        return 2;
    }
    int s = listen_on("limit", address, argv[1]);
    if (s < 0)
        return 1;
    const int sync = argc > 3 && strcmp(argv[3], "fsync") == 0;
    signal(SIGPIPE, SIG_IGN);  /* a client that went away is an error return */
    for (;;) {
        int c = accept(s, NULL, NULL);
        if (c < 0)
            continue;
        serve(c, argv[2], sync);
        close(c);
    }
}
