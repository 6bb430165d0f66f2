// The listening modes: sockets, the accept loop, admission and the child
// table of the listening process.
#include "corvad/server/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/unique_fd.h"
#include "corvad/base/config.h"
#include "corvad/base/log.h"
#include "corvad/base/registry.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/text.h"
#include "corvad/protocol/listing.h"
#include "corvad/server/acl.h"

int listen_sock4 = -1;
int listen_sock6 = -1;
bool exit_when_idle = false;
corvad_list *child_list = nullptr;

namespace {

constexpr int BACKLOG = 5;
constexpr int IDLE_SECONDS = 60;

void on_hangup()
{
    Reread_Config_File();
    log_briefly(option_text(option::LOGFILE), config_log_problems);
}

// Collects every ended child, closes the connection the listening process
// kept for it, and clears any registry record it left in use.
void reap_children()
{
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        for (int i = 0; i < corvad_list_count(child_list);) {
            auto *entry = static_cast<child_entry *>(corvad_list_get(child_list, i));
            if (entry->pid == pid) {
                close(entry->sock);
                corvad_list_del(&child_list, i);
                delete entry;
            } else {
                ++i;
            }
        }
        corvadutmp_clear_stale(pid);
    }
}

void detach()
{
    pid_t pid = fork();
    if (pid < 0)
        exit(1);
    if (pid > 0)
        exit(0);
    setsid();
    pid = fork();
    if (pid < 0)
        exit(1);
    if (pid > 0)
        exit(0);
}

int listening_port(const char *port_argument)
{
    // PORT, unless it is empty or reads as 0; then the -p port, then the
    // fallback of its row.
    const int configured = option_set(option::PORT) ? option_int_as_read(option::PORT) : 0;
    if (configured != 0)
        return configured;
    if (port_argument)
        return atoi(port_argument);
    return option_int(option::PORT);
}

void open_ipv4(int port)
{
    listen_sock4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_sock4 < 0) {
        fprintf(stderr, "Creat socket failed: %s\n", strerror(errno));
        exit(1);
    }
    const int on = 1;
    setsockopt(listen_sock4, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const char *bind_to = option_text(option::BIND_TO_ADDR);
    bool bad_address = false;
    if (*bind_to && strcasecmp(bind_to, "any") != 0)
        bad_address = inet_pton(AF_INET, bind_to, &address.sin_addr) != 1;
    if (bad_address || bind(listen_sock4, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        fprintf(stderr, "Bind failed: %s\n", strerror(bad_address ? EINVAL : errno));
        exit(1);
    }
    if (listen(listen_sock4, BACKLOG) != 0) {
        fprintf(stderr, "Listen failed: %s\n", strerror(errno));
        exit(1);
    }
}

// IPv6 is optional: every failure is reported and the server goes on with
// IPv4 alone.
void open_ipv6(int port)
{
    gw::unique_fd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        fprintf(stderr, "Creat socket failed: %s\n", strerror(errno));
        return;
    }
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_any;
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        fprintf(stderr, "Bind failed: %s\n", strerror(errno));
        return;
    }
    if (listen(fd.get(), BACKLOG) != 0) {
        fprintf(stderr, "Listen failed: %s\n", strerror(errno));
        return;
    }
    listen_sock6 = fd.release();
}

void standard_descriptors_to_null()
{
    close(0);
    close(1);
    close(2);
    for (int i = 0; i < 3; ++i)
        if (open("/dev/null", O_RDWR) < 0)
            break;
}

// In the new session process: keep only the accepted connection, on
// descriptors 0 and 2; the listening sockets and the other sessions'
// connections are closed.
void become_session(int accepted)
{
    if (listen_sock4 >= 0)
        close(listen_sock4);
    if (listen_sock6 >= 0)
        close(listen_sock6);
    listen_sock4 = listen_sock6 = -1;
    while (corvad_list_count(child_list) > 0) {
        auto *entry = static_cast<child_entry *>(corvad_list_get(child_list, 0));
        close(entry->sock);
        corvad_list_del(&child_list, 0);
        delete entry;
    }
    close(0);
    close(1);
    close(2);
    if (dup2(accepted, 0) != 0 || dup2(accepted, 2) != 2)
        _exit(1);
    close(accepted);
}

// A descriptor given with -s that is no listening socket would make every
// wait return at once: the listening process ends instead of spinning.
[[noreturn]] void not_listening(int error)
{
    fprintf(stderr, "Listen failed: %s\n", strerror(error));
    exit(1);
}

// Waits for a connection; returns its descriptor with `socktype` set, or -1.
int accept_one()
{
    pollfd fds[2] = {{listen_sock4, POLLIN, 0}, {listen_sock6, POLLIN, 0}};
    const nfds_t count = listen_sock6 >= 0 ? 2 : 1;
    const int ready = signals_poll(fds, count, exit_when_idle ? IDLE_SECONDS * 1000 : -1);
    if (ready == 0) {
        if (exit_when_idle && corvad_list_count(child_list) == 0)
            exit(0);
        return -1;
    }
    if (ready < 0)
        return -1;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents & POLLNVAL)
            not_listening(EBADF);
    int from;
    if (fds[0].revents) {
        from = listen_sock4;
        conn.socktype = AF_INET;
    } else if (count == 2 && fds[1].revents) {
        from = listen_sock6;
        conn.socktype = AF_INET6;
    } else {
        return -1;
    }
    const int fd = accept4(from, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == ENOTSOCK || errno == EINVAL || errno == EBADF || errno == EOPNOTSUPP))
        not_listening(errno);
    return fd;
}

// A client beyond the session cap is told why before the close, so that it
// tries again later instead of reporting a broken server.  The socket is
// new and its send buffer empty: the short reply never waits.  The caller
// closes the connection.
void refuse_busy(int fd)
{
    static constexpr char reply[] = "421 Too many sessions, try again later.\r\n";
    if (send(fd, reply, sizeof reply - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // The client has gone already; the close follows all the same.
    }
}

bool admitted(int fd)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    return check_acl_services(reinterpret_cast<sockaddr *>(&peer)) == 1;
}

}  // namespace

void listen_and_accept(const char *port_argument)
{
    if (proc.run_mode == server_mode::daemon)
        detach();
    signals_install(signal_actions{on_hangup, reap_children, nullptr, nullptr});
    config_init();
    log_briefly(option_text(option::LOGFILE), config_log_problems);
    if (chdir("/") != 0)
        exit(1);
    hidegroups_init();

    const int port = listening_port(port_argument);
    if (listen_sock4 == -1)
        open_ipv4(port);
    if (listen_sock6 == -1)
        open_ipv6(port);
    if (listen_sock4 > 2)
        standard_descriptors_to_null();

    for (;;) {
        // Closed here on every way out of this turn, unless the child table
        // or the new session takes it.
        gw::unique_fd accepted(accept_one());
        if (!accepted.valid())
            continue;
        // Clients that the admission rule refuses learn nothing, not even
        // that the server is full.
        if (!admitted(accepted.get()))
            continue;
        if (corvad_list_count(child_list) >= MAX_SESSIONS) {
            refuse_busy(accepted.get());
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            become_session(accepted.release());
            return;
        }
        if (pid < 0)
            continue;
        // The entry is made after the fork: the new session has no copy of
        // it to free (and so no heap page to copy for that).  Children are
        // collected only by this loop, never inside the signal handler, so
        // the entry is in the table before its child can be reaped.
        auto *entry = new (std::nothrow) child_entry{pid, accepted.get()};
        if (!entry || !corvad_list_add(&child_list, entry)) {
            delete entry;
            continue;
        }
        // The child table holds it until the session has ended (reap_children).
        (void)accepted.release();
    }
}
