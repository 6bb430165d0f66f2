/* The limit of many small uploads in one FTP session: a plain receiver that
 * answers the commands of an upload client with fixed replies (no login
 * check, no paths, no logs) and, like any FTP server, opens a passive
 * listener for each EPSV and takes each file on a data connection of its
 * own.  So the benchmark measures what FTP's own exchange costs per file
 * (two commands and a new data connection), without a server's work.
 *
 *   ftp_limit [-b ADDRESS] PORT DIR [fsync] [early]
 *
 * STOR writes the file of the argument's last name in DIR; with "early" it
 * opens the file before it takes the data connection and sends the 150.  One control
 * connection at a time; it listens on loopback, or on ADDRESS.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../write_all.h"
#include "listen_on.h"

#define BLOCK 65536

static struct in_addr address;

static void reply(int c, const char *text)
{
    write_all(c, text, strlen(text));
}

/* A listener on a free port of the control connection's address; its port
 * in *port, or -1. */
static int passive_listener(int *port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof a) != 0 || listen(s, 1) != 0 ||
        getsockname(s, (struct sockaddr *)&a, &len) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

/* The file of STOR's argument (its last name) in DIR, open for writing. */
static int open_target(const char *dir, const char *arg)
{
    const char *name = strrchr(arg, '/');
    name = name ? name + 1 : arg;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

/* With `early` the file is opened before the data connection is taken and
 * the 150 sent, so that a file that cannot be made gets its 553 instead of
 * a 150, as corvad must do; without it the open runs while the client
 * sends. */
static void store(int c, int *listener, const char *dir, const char *arg, int sync, int early)
{
    int fd = early ? open_target(dir, arg) : -1;
    if (early && fd < 0) {
        reply(c, "553 \r\n");
        return;
    }
    int d = *listener < 0 ? -1 : accept4(*listener, NULL, NULL, SOCK_CLOEXEC);
    if (*listener >= 0)
        close(*listener);
    *listener = -1;
    if (d < 0) {
        if (fd >= 0)
            close(fd);
        reply(c, "425 \r\n");
        return;
    }
    reply(c, "150 \r\n");
    if (!early)
        fd = open_target(dir, arg);
    static char buf[BLOCK];
    ssize_t n;
    while (fd >= 0 && (n = recv(d, buf, sizeof buf, 0)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || write(fd, buf, (size_t)n) != n)
            break;
    }
    if (fd >= 0 && sync)
        fsync(fd);
    if (fd >= 0)
        close(fd);
    close(d);
    reply(c, fd >= 0 ? "226 \r\n" : "553 \r\n");
}

static void session(int c, const char *dir, int sync, int early)
{
    char line[1024];
    size_t have = 0;
    int listener = -1;
    reply(c, "220 \r\n");
    for (;;) {
        char *end = memchr(line, '\n', have);
        if (!end) {
            if (have == sizeof line)
                break;
            ssize_t n = recv(c, line + have, sizeof line - have, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += (size_t)n;
            continue;
        }
        *end = '\0';
        if (end > line && end[-1] == '\r')
            end[-1] = '\0';
        const char *arg = strchr(line, ' ');
        arg = arg ? arg + 1 : "";
        if (strncasecmp(line, "USER", 4) == 0) {
            reply(c, "331 \r\n");
        } else if (strncasecmp(line, "PASS", 4) == 0) {
            reply(c, "230 \r\n");
        } else if (strncasecmp(line, "PWD", 3) == 0) {
            reply(c, "257 \"/\"\r\n");
        } else if (strncasecmp(line, "EPSV", 4) == 0) {
            int port = 0;
            if (listener >= 0)
                close(listener);
            listener = passive_listener(&port);
            char text[64];
            snprintf(text, sizeof text, "229 (|||%d|)\r\n", port);
            reply(c, listener >= 0 ? text : "425 \r\n");
        } else if (strncasecmp(line, "STOR", 4) == 0) {
            store(c, &listener, dir, arg, sync, early);
        } else if (strncasecmp(line, "QUIT", 4) == 0) {
            reply(c, "221 \r\n");
            break;
        } else if (strncasecmp(line, "CWD", 3) == 0) {
            reply(c, "250 \r\n");
        } else if (strncasecmp(line, "TYPE", 4) == 0) {
            reply(c, "200 \r\n");
        } else {
            reply(c, "502 \r\n");
        }
        have -= (size_t)(end + 1 - line);
        memmove(line, end + 1, have);
    }
    if (listener >= 0)
        close(listener);
}

int main(int argc, char **argv)
{
    if (bind_address("ftp_limit", &argc, &argv, &address) != 0)
        return 2;
    if (argc < 3) {
        fprintf(stderr, "usage: ftp_limit [-b ADDRESS] PORT DIR [fsync] [early]\n");
        return 2;
    }
    int sync = 0, early = 0;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "fsync") == 0) {
            sync = 1;
        } else if (strcmp(argv[i], "early") == 0) {
            early = 1;
        } else {
            fprintf(stderr, "ftp_limit: unknown word %s\n", argv[i]);
            return 2;
        }
    }
    int s = listen_on("ftp_limit", address, argv[1]);
    if (s < 0)
        return 1;
    signal(SIGPIPE, SIG_IGN); /* a client that went away is an error return */
    for (;;) {
        int c = accept4(s, NULL, NULL, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        session(c, argv[2], sync, early);
        close(c);
    }
}
