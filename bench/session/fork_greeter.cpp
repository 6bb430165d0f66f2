// The limit for the session benchmark: a minimal fork-per-connection server
// that writes a fixed greeting, waits for one line and answers it.
//
//   fork_greeter PORT [BACKLOG]
//
// BACKLOG (default 5, as corvad's listener) is the listen queue: 14 clients
// connecting at once overflow a queue of 5 now and then, and each overflow
// costs its client a SYN retransmission, one second.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const int backlog = argc == 3 ? atoi(argv[2]) : 5;
    signal(SIGCHLD, SIG_IGN);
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
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (fork() == 0) {
            close(listener);
            static const char greeting[] = "220 \r\n";
            static const char bye[] = "221 \r\n";
            char line[256];
            if (write(fd, greeting, sizeof greeting - 1) > 0 && read(fd, line, sizeof line) > 0 &&
                write(fd, bye, sizeof bye - 1) > 0) {
            }
            _exit(0);
        }
        close(fd);
    }
}
