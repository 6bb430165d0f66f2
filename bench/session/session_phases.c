/* Where one session's time goes: runs N sessions one after the other against
 * a server on 127.0.0.1:PORT and prints the median of each phase in
 * microseconds: connect, greeting (connected until the first reply line),
 * QUIT (sent until its reply line) and close (the reply until the end of the
 * connection, which corvad's client sees only once the listener has
 * collected the session).
 *
 *   session_phases PORT N
 *
 * A C client, so that the phases are the servers' and not the Python
 * client's. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "../write_all.h"

enum { CONNECT, GREETING, QUIT, CLOSE, PHASES };

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Reads until the buffer ends with CR LF: 0, or -1 at an error or the end. */
static int read_reply(int fd)
{
    char buf[512];
    size_t got = 0;
    while (got < 2 || memcmp(buf + got - 2, "\r\n", 2) != 0) {
        if (got == sizeof buf)
            got = 0; /* only the end of a long reply matters */
        ssize_t r = read(fd, buf + got, sizeof buf - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        got += (size_t)r;
    }
    return 0;
}

static int compare(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int n = atoi(argv[2]);
    if (n <= 0)
        return 2;
    double *phase[PHASES];
    for (int k = 0; k < PHASES; ++k)
        if (!(phase[k] = calloc((size_t)n, sizeof(double))))
            return 1;
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < n; ++i) {
        const double start = now_us();
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
            perror("connect");
            return 1;
        }
        const double connected = now_us();
        if (read_reply(fd) != 0) {
            fprintf(stderr, "closed before the greeting\n");
            return 1;
        }
        const double greeted = now_us();
        if (write_all(fd, "QUIT\r\n", 6) != 0 || read_reply(fd) != 0) {
            fprintf(stderr, "no reply to QUIT\n");
            return 1;
        }
        const double answered = now_us();
        char rest[256];
        ssize_t r;
        while ((r = read(fd, rest, sizeof rest)) > 0 || (r < 0 && errno == EINTR)) {
        }
        const double closed = now_us();
        close(fd);
        phase[CONNECT][i] = connected - start;
        phase[GREETING][i] = greeted - connected;
        phase[QUIT][i] = answered - greeted;
        phase[CLOSE][i] = closed - answered;
    }
    double sum = 0;
    for (int k = 0; k < PHASES; ++k) {
        qsort(phase[k], (size_t)n, sizeof(double), compare);
        const double median = phase[k][n / 2];
        printf("%.0f ", median);
        sum += median;
    }
    printf("%.0f\n", sum);
    return 0;
}
