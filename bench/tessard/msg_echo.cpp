// The limit for the request round trip: a process that echoes System V messages from one queue to another.
// Usage: msg_echo REQUEST_QID REPLY_QID; ends when a queue is removed.
#include <cerrno>
#include <cstdlib>
#include <sys/msg.h>

namespace {

struct message {
    long mtype;
    char text[2188];
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int in = std::atoi(argv[1]);
    const int out = std::atoi(argv[2]);
    message msg;
    for (;;) {
        const ssize_t n = msgrcv(in, &msg, sizeof msg.text, 0, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        while (msgsnd(out, &msg, static_cast<size_t>(n), 0) != 0) {
            if (errno != EINTR)
                return 0;
        }
    }
}
