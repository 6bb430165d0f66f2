/* The client of the small-upload benchmark: one FTP session that uploads
 * COUNT files of FROM (named u0000, u0001, ...) into DIR in passive mode,
 * one EPSV, data connection and STOR per file, as curl does, but without
 * curl's habit of sleeping a second when a reply comes sooner than it
 * polls for it (which a fast server meets at random).
 *
 *   ftp_put HOST PORT USER PASSWORD DIR FROM COUNT
 *
 * Exits 0 when every file got its 226, 1 otherwise.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../write_all.h"

static int control = -1;
static char in[4096];
static size_t have = 0;
static struct sockaddr_in server;

/* The code of the next reply (its last line), or -1; the text in `line`. */
static int reply(char *line, size_t size)
{
    for (;;) {
        char *end = memchr(in, '\n', have);
        if (!end) {
            if (have == sizeof in)
                return -1;
            ssize_t n = recv(control, in + have, sizeof in - have, 0);
            if (n <= 0)
                return -1;
            have += (size_t)n;
            continue;
        }
        size_t length = (size_t)(end + 1 - in);
        snprintf(line, size, "%.*s", (int)length, in);
        have -= length;
        memmove(in, end + 1, have);
        if (strlen(line) >= 4 && line[3] == ' ')
            return atoi(line);
    }
}

static int command(const char *text, char *line, size_t size)
{
    char out[512];
    int n = snprintf(out, sizeof out, "%s\r\n", text);
    if (write_all(control, out, (size_t)n) != 0)
        return -1;
    return reply(line, size);
}

static int connect_to(int port)
{
    struct sockaddr_in a = server;
    a.sin_port = htons((unsigned short)port);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && connect(s, (struct sockaddr *)&a, sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

static int put(const char *from, const char *name)
{
    char line[1024];
    if (command("EPSV", line, sizeof line) != 229)
        return -1;
    const char *bars = strstr(line, "(|||");
    if (!bars)
        return -1;
    int data = connect_to(atoi(bars + 4));
    char stor[300];
    snprintf(stor, sizeof stor, "STOR %s", name);
    if (data < 0 || command(stor, line, sizeof line) != 150) {
        if (data >= 0)
            close(data);
        return -1;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", from, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    int ok = fd >= 0 && fstat(fd, &st) == 0;
    off_t left = ok ? st.st_size : 0;
    while (ok && left > 0) {
        ssize_t sent = sendfile(data, fd, NULL, (size_t)left);
        if (sent <= 0)
            ok = 0;
        else
            left -= sent;
    }
    if (fd >= 0)
        close(fd);
    close(data);
    return reply(line, sizeof line) == 226 && ok ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: ftp_put HOST PORT USER PASSWORD DIR FROM COUNT\n");
        return 2;
    }
    server.sin_family = AF_INET;
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        fprintf(stderr, "ftp_put: bad address %s\n", argv[1]);
        return 2;
    }
    control = connect_to(atoi(argv[2]));
    if (control < 0) {
        perror("ftp_put");
        return 1;
    }
    int one = 1;
    setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char line[1024], text[600];
    if (reply(line, sizeof line) != 220)
        return 1;
    snprintf(text, sizeof text, "USER %s", argv[3]);
    if (command(text, line, sizeof line) != 331)
        return 1;
    snprintf(text, sizeof text, "PASS %s", argv[4]);
    if (command(text, line, sizeof line) != 230)
        return 1;
    snprintf(text, sizeof text, "CWD %s", argv[5]);
    if (command(text, line, sizeof line) != 250 || command("TYPE I", line, sizeof line) != 200)
        return 1;
    const int count = atoi(argv[7]);
    for (int i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "u%04d", i);
        if (put(argv[6], name) != 0) {
            fprintf(stderr, "ftp_put: the upload of %s failed\n", name);
            return 1;
        }
    }
    command("QUIT", line, sizeof line);
    return 0;
}
