/* The listening socket of the benchmark's plain servers (limit.c,
 * ftp_limit.c): "-b ADDRESS" taken off the front of the arguments, then a
 * socket listening on PORT of loopback or of ADDRESS. */
#ifndef BENCH_LISTEN_ON_H
#define BENCH_LISTEN_ON_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Takes "-b ADDRESS" off the front of the arguments; loopback without it.
 * 0, or -1 (reported) for an address that is no dotted IPv4 address. */
static int bind_address(const char *name, int *argc, char ***argv, struct in_addr *address)
{
    address->s_addr = htonl(INADDR_LOOPBACK);
    if (*argc > 2 && strcmp((*argv)[1], "-b") == 0) {
        if (inet_pton(AF_INET, (*argv)[2], address) != 1) {
            fprintf(stderr, "%s: bad address %s\n", name, (*argv)[2]);
            return -1;
        }
        *argv += 2;
        *argc -= 2;
    }
    return 0;
}

/* A socket listening on `port` of `address`, or -1 (reported). */
static int listen_on(const char *name, struct in_addr address, const char *port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    a.sin_port = htons((unsigned short)atoi(port));
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(s, (struct sockaddr *)&a, sizeof a) != 0 || listen(s, 4) != 0) {
        perror(name);
        if (s >= 0)
            close(s);
        return -1;
    }
    return s;
}

#endif
