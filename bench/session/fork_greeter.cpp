// The limit for the session benchmark: a minimal fork-per-connection server
// that writes a fixed greeting, waits for one line and answers it.
//
//   fork_greeter PORT [BACKLOG [hold]]
//
// BACKLOG (default 5, as corvad's listener) is the listen queue: 14 clients
// connecting at once overflow a queue of 5 now and then, and each overflow
// costs its client a SYN retransmission, one second.
//
// With "hold" the server keeps its copy of each connection until it has
// collected the child, in its SIGCHLD handler, as corvad's listener does:
// the client then sees the end of its session only after that hop.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct held {
    pid_t pid;
    int fd;
};
held children[64];  // corvad admits 14: plenty

void collect(int)
{
    const int saved = errno;
    pid_t pid;
    while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0)
        for (held &h : children)
            if (h.pid == pid) {
                close(h.fd);
                h.pid = 0;
            }
    errno = saved;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4)
        return 2;
    const int backlog = argc >= 3 ? atoi(argv[2]) : 5;
    const bool hold = argc == 4 && strcmp(argv[3], "hold") == 0;
    if (hold) {
        struct sigaction sa = {};
        sa.sa_handler = collect;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGCHLD, &sa, nullptr);
    } else {
        signal(SIGCHLD, SIG_IGN);
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, backlog) != 0) {
        perror("listen");
        return 1;
    }
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        sigprocmask(SIG_BLOCK, &chld, &old);
        held *slot = nullptr;
        for (held &h : children)
            if (h.pid == 0) {
                slot = &h;
                break;
            }
        const pid_t pid = slot ? fork() : -1;
        if (pid == 0) {
            close(listener);
            static const char greeting[] = "220 \r\n";
            static const char bye[] = "221 \r\n";
            char line[256];
            if (write(fd, greeting, sizeof greeting - 1) > 0 && read(fd, line, sizeof line) > 0 &&
                write(fd, bye, sizeof bye - 1) > 0) {
            }
            _exit(0);
        }
        if (hold && pid > 0)
            *slot = {pid, fd};
        else
            close(fd);
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
}
