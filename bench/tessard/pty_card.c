/* A data card for the request benchmark that answers at once: three
 * pseudo-terminals whose slaves appear as ROOT/dev/ttyUSB0..2 (modem, voice,
 * AT port), the driver files ROOT/proc/UsbModem and ROOT/proc/proc_user_umts
 * of a Qelmar E1750, and fixed answers to the commands that bring the card
 * up and poll it (SIM ready, service up); other commands get "ERROR".
 *
 *   pty_card ROOT          the card, until SIGTERM or SIGINT
 *   pty_card --link PATH   one pseudo-terminal with its slave linked at PATH,
 *                          answering the same way (the bare pty round trip)
 *
 * Like the card, it echoes command lines until ATE0, and only into a
 * terminal that no longer echoes by itself (put into raw mode).
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "../write_all.h"

#define PORTS 3
#define LINE_MAX_BYTES 1024

struct port {
    int master;
    int slave;
    char link[4096];
    char line[LINE_MAX_BYTES];
    size_t used;
};

static struct port ports[PORTS];
static int port_count;
static int echo_on = 1;
static volatile sig_atomic_t stop;

static const struct {
    const char *command;
    const char *answer;
} answers[] = {
    {"AT", "\r\nOK\r\n"},
    {"ATE0", "\r\nOK\r\n"},
    {"ATE1", "\r\nOK\r\n"},
    {"AT+CMEE=1", "\r\nOK\r\n"},
    {"AT+CLIP=1", "\r\nOK\r\n"},
    {"AT+COPS=3,2,,", "\r\nOK\r\n"},
    {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
    {"AT^SYSCFG=2,2,3FFFFFFF,1,2", "\r\nOK\r\n"},
    {"AT^PREFMODE=8", "\r\nOK\r\n"},
    {"AT+CGMM", "\r\nE1750\r\n\r\nOK\r\n"},
    {"ATI", "\r\nManufacturer: Qelmar Technologies\r\n\r\nModel: E1750\r\n\r\nRevision: 11.608.12.02.21\r\n"
            "\r\nIMEI: 356789012345678\r\n\r\n+GCAP: +CGSM,+DS,+ES\r\n\r\nOK\r\n"},
    {"AT^DSN", "\r\n^DSN:80A1B2C3,0\r\n\r\nOK\r\n"},
    {"AT^GSN", "\r\n^GSN:80A1B2C3\r\n\r\nOK\r\n"},
    {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
    {"AT^CPIN?", "\r\n^CPIN: READY,,10,3,10,3\r\n\r\nOK\r\n"},
    {"AT^SYSINFO", "\r\n^SYSINFO:2,3,0,5,1,,4\r\n\r\nOK\r\n"},
};

static void on_signal(int signo)
{
    (void)signo;
    stop = 1;
}

static int open_port(struct port *p, const char *link)
{
    p->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p->master < 0 || grantpt(p->master) != 0 || unlockpt(p->master) != 0)
        return -1;
    const char *name = ptsname(p->master);
    if (!name)
        return -1;
    /* Held open, so that the master never reads end of file between the
     * daemon's opens of the port. */
    p->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p->slave < 0)
        return -1;
    snprintf(p->link, sizeof p->link, "%s", link);
    unlink(p->link);
    if (symlink(name, p->link) != 0)
        return -1;
    return 0;
}

static int write_file(const char *path, const char *text)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    const int ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok ? 0 : -1;
}

static const char *answer(const char *command)
{
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i)
        if (strcasecmp(command, answers[i].command) == 0)
            return answers[i].answer;
    return "\r\nERROR\r\n";
}

static int terminal_echoes(int slave)
{
    struct termios t;
    return tcgetattr(slave, &t) != 0 || (t.c_lflag & ECHO) != 0;
}

static void command(struct port *p, const char *line)
{
    if (strncasecmp(line, "AT", 2) != 0)
        return;
    if (echo_on && !terminal_echoes(p->slave)) {
        write_all(p->master, line, strlen(line));
        write_all(p->master, "\r", 1);
    }
    if (strcasecmp(line, "ATE0") == 0)
        echo_on = 0;
    else if (strcasecmp(line, "ATE1") == 0)
        echo_on = 1;
    const char *a = answer(line);
    write_all(p->master, a, strlen(a));
}

static void input(struct port *p)
{
    char buf[512];
    const ssize_t n = read(p->master, buf, sizeof buf);
    if (n <= 0)
        return;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (c == '\r') {
            p->line[p->used] = '\0';
            command(p, p->line);
            p->used = 0;
        } else if (c != '\n' && p->used < sizeof p->line - 1) {
            p->line[p->used++] = c;
        }
    }
}

static void remove_files(const char *root)
{
    for (int i = 0; i < port_count; ++i)
        unlink(ports[i].link);
    if (root) {
        char path[4096];
        snprintf(path, sizeof path, "%s/proc/UsbModem", root);
        unlink(path);
        snprintf(path, sizeof path, "%s/proc/proc_user_umts", root);
        unlink(path);
    }
}

int main(int argc, char **argv)
{
    const char *root = NULL;
    if (argc == 3 && strcmp(argv[1], "--link") == 0) {
        if (open_port(&ports[0], argv[2]) != 0) {
            perror("pty_card");
            return 1;
        }
        port_count = 1;
    } else if (argc == 2) {
        root = argv[1];
        char path[4096];
        for (int i = 0; i < PORTS; ++i) {
            snprintf(path, sizeof path, "%s/dev/ttyUSB%d", root, i);
            if (open_port(&ports[i], path) != 0) {
                perror("pty_card");
                remove_files(root);
                return 1;
            }
            port_count = i + 1;
        }
        snprintf(path, sizeof path, "%s/proc/UsbModem", root);
        int bad = write_file(path, "Usb-Serial Port Num:3\nVendor:Qelmar Technologies\n"
                                   "Product:E1750 HSPA USB Modem\n");
        snprintf(path, sizeof path, "%s/proc/proc_user_umts", root);
        bad |= write_file(path, "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n");
        if (bad) {
            perror("pty_card: driver files");
            remove_files(root);
            return 1;
        }
    } else {
        fprintf(stderr, "usage: pty_card ROOT | pty_card --link PATH\n");
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    /* Ready: the bench waits for this line. */
    printf("ready\n");
    fflush(stdout);

    struct pollfd fds[PORTS];
    while (!stop) {
        for (int i = 0; i < port_count; ++i)
            fds[i] = (struct pollfd){ports[i].master, POLLIN, 0};
        const int ready = poll(fds, (nfds_t)port_count, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < port_count; ++i)
            if (fds[i].revents & POLLIN)
                input(&ports[i]);
    }
    remove_files(root);
    return 0;
}
