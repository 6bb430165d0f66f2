// Data connections: PORT, EPRT, PASV and EPSV, opening the connection, and the ABOR watch.
#include "corvad/protocol/dataconn.h"

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/log.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/run_script.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/text.h"
#include "corvad/protocol/dataconn_args.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

using corvad::parse_eprt_arg;
using corvad::parse_epsv_arg;
using corvad::parse_port_arg;

bool epsv_all_refuses()
{
    if (!xfer.epsv_all)
        return false;
    control_printf(REPLY_NEGATIVE, "500 EPSV ALL has been called.");
    return true;
}

// ALLOW_FXP: targets and peers other than the client itself.
bool fxp_allowed()
{
    return option_on(option::ALLOW_FXP);
}

// A listener that was never used goes when the next choice is made.
void close_listener()
{
    xfer.pasvsock.reset();
}

// Addresses are compared as IPv6 addresses, IPv4 in its mapped form, so
// that a client reaching an IPv6 socket over IPv4 is still itself.
in6_addr mapped_v4(const in_addr &address)
{
    in6_addr out{};
    out.s6_addr[10] = 0xff;
    out.s6_addr[11] = 0xff;
    memcpy(&out.s6_addr[12], &address, 4);
    return out;
}

in6_addr as_v6(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr;
    if (address.ss_family == AF_INET)
        return mapped_v4(reinterpret_cast<const sockaddr_in &>(address).sin_addr);
    return in6_addr{};
}

// Whether `address` is the client's own, the address of the control
// connection's peer in that connection's family.  The address of the other
// family is all zero there, and zero is nobody's address: as a target it
// would reach this host itself.
bool is_client(const in6_addr &address)
{
    const in6_addr client = conn.socktype == AF_INET6 ? conn.remotename6.sin6_addr
                                                      : mapped_v4(conn.remotename.sin_addr);
    return memcmp(&address, &client, sizeof address) == 0;
}

int bound_port(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 &>(local).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in &>(local).sin_port);
}

// Waits (running the work of caught signals, the control timeout among
// them) until `fd` is ready for `events`.
bool wait_ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    return signals_poll(&p, 1, -1) > 0;
}

// True when the passive listener `fd` has a connection to take at once and
// no signal work is due.  Clients connect before they send the transfer
// command, so this look saves the wait and its two mask changes; a signal
// caught after it is seen at the next wait, as one caught after the wait.
bool connection_waiting(int fd)
{
    if (signals_pending())
        return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Connects `fd` to `address`; a signal never leaves the attempt half done.
bool connect_to(int fd, const sockaddr *address, socklen_t length)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int error = 0;
    if (connect(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (!wait_ready(fd, POLLOUT))
                return false;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    fcntl(fd, F_SETFL, flags);
    errno = error;
    return error == 0;
}

// DATAPORT20: the bind takes port 20 as root, then the session's effective
// user is back.
bool bind_active(int fd, sockaddr *local, socklen_t length, bool port20)
{
    if (!port20)
        return bind(fd, local, length) == 0;
    const uid_t before = geteuid();
    // Without root rights the bind fails with its own error.
    const bool raised = seteuid(0) == 0;
    const bool bound = bind(fd, local, length) == 0;
    const int saved = errno;
    if (raised && seteuid(before) != 0) {
        // Going on with root rights after a transfer is never safe.
        corvad_log("Could not give up root rights after binding port 20.\n");
        exit(1);
    }
    errno = saved;
    return bound;
}

// The bind of PASV: the ports of PASSIVE_PORTS in turn, else any free port.
// On failure the 425 reply has been sent.
bool bind_passive(int fd)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const char *ports = option_text(option::PASSIVE_PORTS);
    if (*ports == '\0') {
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0)
            return true;
        control_printf(REPLY_NEGATIVE, reply_text::PASSIVE_BIND_FAILED, strerror(errno));
        return false;
    }
    // Address reuse before the bind, so a port of the list whose last
    // connection lingers in TIME_WAIT can serve again.
    set_data_sockopts(fd);
    for (int n = 0;; ++n) {
        const int port = int_from_list(ports, n);
        if (port < 0) {
            control_printf(REPLY_NEGATIVE, "425 Error: Unable to bind data socket.");
            return false;
        }
        if (port == 0 || port > 65535)
            continue;
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0)
            return true;
    }
}

// Passive mode: the client's connection, accepted on the listener.  On
// failure the 425 reply has been sent.  The listener stays either way: on
// success open_dataconn closes it once the 150 is out.
gw::unique_fd accept_passive()
{
    bool refused = false;
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // The wait runs the control timeout; a failed wait leaves the error
        // to the accept.
        if (xfer.pasvsock.valid() && !connection_waiting(xfer.pasvsock.get()))
            wait_ready(xfer.pasvsock.get(), POLLIN);
        gw::unique_fd fd(accept4(xfer.pasvsock.get(), reinterpret_cast<sockaddr *>(&peer), &length,
                                 SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            control_printf(REPLY_NEGATIVE, "425-Unable to accept data connection.\r\n425 %s.", strerror(errno));
            return fd;
        }
        // Only the client may take the data: a connection from another host
        // is dropped, and the listener waits on for the client.  One log
        // line per wait, however many such connections come.
        if (is_client(as_v6(peer)) || fxp_allowed())
            return fd;
        if (!refused)
            corvad_log("Refused a data connection from another host.\n");
        refused = true;
    }
}

// The local address of an active-mode connection: the control connection's
// own, with port 20 under DATAPORT20 and any port otherwise.
socklen_t active_local_address(bool v6, bool port20, sockaddr_storage &local)
{
    local = sockaddr_storage{};
    const uint16_t port = htons(port20 ? 20 : 0);
    if (v6) {
        auto &l6 = reinterpret_cast<sockaddr_in6 &>(local);
        l6.sin6_family = AF_INET6;
        l6.sin6_addr = conn.name6.sin6_addr;
        l6.sin6_scope_id = conn.name6.sin6_scope_id;
        l6.sin6_port = port;
        return sizeof l6;
    }
    auto &l4 = reinterpret_cast<sockaddr_in &>(local);
    l4.sin_family = AF_INET;
    l4.sin_addr = conn.name.sin_addr;
    l4.sin_port = port;
    return sizeof l4;
}

// The target of PORT or EPRT.
socklen_t active_target(bool v6, sockaddr_storage &target)
{
    target = sockaddr_storage{};
    if (v6) {
        auto &t6 = reinterpret_cast<sockaddr_in6 &>(target);
        t6 = xfer.sa6;
        t6.sin6_family = AF_INET6;
        return sizeof t6;
    }
    auto &t4 = reinterpret_cast<sockaddr_in &>(target);
    t4 = xfer.sa;
    t4.sin_family = AF_INET;
    return sizeof t4;
}

// Active mode: a connection from the control connection's own address to
// the target of PORT or EPRT.  On failure the 425 reply has been sent.
gw::unique_fd connect_active()
{
    const bool v6 = xfer.eprt_family == 2;
    gw::unique_fd fd(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        control_printf(REPLY_NEGATIVE, reply_text::ACTIVE_BIND_FAILED, strerror(errno));
        return fd;
    }
    set_data_sockopts(fd.get());
    const bool port20 = option_on(option::DATAPORT20);
    sockaddr_storage address;
    socklen_t length = active_local_address(v6, port20, address);
    if (!bind_active(fd.get(), reinterpret_cast<sockaddr *>(&address), length, port20)) {
        control_printf(REPLY_NEGATIVE, reply_text::ACTIVE_BIND_FAILED, strerror(errno));
        return {};
    }
    length = active_target(v6, address);
    if (!connect_to(fd.get(), reinterpret_cast<sockaddr *>(&address), length)) {
        control_printf(REPLY_NEGATIVE, "425-Unable to establish data connection.\r\n425 %s.", strerror(errno));
        return {};
    }
    return fd;
}

}  // namespace

void command_port(char *argument)
{
    if (epsv_all_refuses())
        return;
    const auto p = parse_port_arg(argument);
    if (!p) {
        control_printf(REPLY_NEGATIVE, reply_text::SYNTAX_ERROR);
        return;
    }
    in_addr target{htonl(p->addr)};
    if (!is_client(mapped_v4(target)) && !fxp_allowed()) {
        control_printf(REPLY_NEGATIVE, reply_text::ADDRESS_NOT_YOURS);
        return;
    }
    xfer.sa = sockaddr_in{};
    xfer.sa.sin_family = AF_INET;
    xfer.sa.sin_addr = target;
    xfer.sa.sin_port = htons(p->port);
    xfer.eprt_family = 1;
    close_listener();
    xfer.pasv_mode = false;
    control_printf(REPLY_POSITIVE, "200 PORT %lu.%lu.%lu.%lu:%lu OK", static_cast<unsigned long>(p->h[0]),
                   static_cast<unsigned long>(p->h[1]), static_cast<unsigned long>(p->h[2]),
                   static_cast<unsigned long>(p->h[3]), static_cast<unsigned long>(p->port));
}

void command_eprt(char *argument)
{
    if (epsv_all_refuses())
        return;
    const auto e = strlen(argument) < 5 ? std::nullopt : parse_eprt_arg(argument);
    if (!e) {
        control_printf(REPLY_NEGATIVE, reply_text::SYNTAX_ERROR);
        return;
    }
    if (e->protocol != 1 && e->protocol != 2) {
        control_printf(REPLY_NEGATIVE, reply_text::PROTOCOL_UNSUPPORTED, 1);
        return;
    }
    const std::string host(e->host);
    const bool v4 = e->protocol == 1;
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(v4 ? AF_INET : AF_INET6, host.c_str(), address) != 1) {
        control_printf(REPLY_NEGATIVE, reply_text::SYNTAX_ERROR);
        return;
    }
    in6_addr target{};
    if (v4) {
        in_addr target4;
        memcpy(&target4, address, sizeof target4);
        target = mapped_v4(target4);
    } else {
        memcpy(&target, address, sizeof target);
    }
    if (!is_client(target) && !fxp_allowed()) {
        control_printf(REPLY_NEGATIVE, reply_text::ADDRESS_NOT_YOURS);
        return;
    }
    if (v4) {
        xfer.sa = sockaddr_in{};
        xfer.sa.sin_family = AF_INET;
        memcpy(&xfer.sa.sin_addr, address, sizeof xfer.sa.sin_addr);
        xfer.sa.sin_port = htons(e->port);
    } else {
        xfer.sa6 = sockaddr_in6{};
        xfer.sa6.sin6_family = AF_INET6;
        memcpy(&xfer.sa6.sin6_addr, address, sizeof xfer.sa6.sin6_addr);
        xfer.sa6.sin6_port = htons(e->port);
        // A link-local client is reached over the interface it came from.
        xfer.sa6.sin6_scope_id = conn.remotename6.sin6_scope_id;
    }
    xfer.eprt_family = static_cast<int>(e->protocol);
    close_listener();
    xfer.pasv_mode = false;
    control_printf(REPLY_NEGATIVE, "200 EPRT %s:%i OK", host.c_str(), static_cast<int>(e->port));
}

void command_pasv(char *)
{
    if (epsv_all_refuses())
        return;
    // A listener in the other family could never accept the client: its
    // address in that family is unknown.  Only with FXP may any peer come.
    if (conn.socktype == AF_INET6 && !fxp_allowed()) {
        control_printf(REPLY_NEGATIVE, "500 PASV is for IPv4 connections: use EPSV.");
        return;
    }
    uint32_t shown = ntohl(conn.name.sin_addr.s_addr);
    const char *override_ip = option_text(option::OVERRIDE_IP);
    if (*override_ip != '\0') {
        in_addr address{};
        if (inet_pton(AF_INET, override_ip, &address) != 1) {
            control_printf(REPLY_NEGATIVE, "500 Error: OVERRIDE_IP is not an IPv4 address.");
            return;
        }
        shown = ntohl(address.s_addr);
    }
    close_listener();
    gw::unique_fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        control_printf(REPLY_NEGATIVE, reply_text::PASSIVE_BIND_FAILED, strerror(errno));
        return;
    }
    if (!bind_passive(fd.get()))
        return;
    if (listen(fd.get(), 1) != 0) {
        control_printf(REPLY_NEGATIVE, "425-Error: Unable to make socket listen.\r\n425 %s", strerror(errno));
        return;
    }
    const int port = bound_port(fd.get());
    xfer.pasvsock = std::move(fd);
    xfer.pasv_mode = true;
    control_printf(REPLY_POSITIVE, "227 Entering Passive Mode (%i,%i,%i,%i,%i,%i)",
                   static_cast<int>(shown >> 24), static_cast<int>((shown >> 16) & 0xff),
                   static_cast<int>((shown >> 8) & 0xff), static_cast<int>(shown & 0xff), port / 256,
                   port % 256);
}

void command_epsv(char *argument)
{
    const auto e = parse_epsv_arg(argument);
    if (!e) {
        control_printf(REPLY_NEGATIVE, reply_text::SYNTAX_ERROR);
        return;
    }
    // Without a protocol the listener takes the family of the control
    // connection, where the client reaches the server.
    int family = conn.socktype == AF_INET6 ? AF_INET6 : AF_INET;
    if (e->all) {
        xfer.epsv_all = true;
    } else if (e->given) {
        if (e->protocol != 1 && e->protocol != 2) {
            control_printf(REPLY_NEGATIVE, reply_text::PROTOCOL_UNSUPPORTED, 1);
            return;
        }
        family = e->protocol == 1 ? AF_INET : AF_INET6;
        // As for PASV: the client cannot be told apart in the other family.
        const int own = conn.socktype == AF_INET6 ? AF_INET6 : AF_INET;
        if (family != own && !fxp_allowed()) {
            control_printf(REPLY_NEGATIVE, reply_text::PROTOCOL_UNSUPPORTED, own == AF_INET6 ? 2 : 1);
            return;
        }
    }
    close_listener();
    gw::unique_fd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage local{};
    socklen_t length = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        auto &l6 = reinterpret_cast<sockaddr_in6 &>(local);
        l6.sin6_family = AF_INET6;
        l6.sin6_addr = in6addr_any;
        length = sizeof l6;
    } else {
        auto &l4 = reinterpret_cast<sockaddr_in &>(local);
        l4.sin_family = AF_INET;
        l4.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr *>(&local), length) != 0) {
        control_printf(REPLY_NEGATIVE, "500-Error: Unable to bind data socket.\r\n425 %s", strerror(errno));
        return;
    }
    if (listen(fd.get(), 1) != 0) {
        control_printf(REPLY_NEGATIVE, "500-Error: Unable to make socket listen.\r\n425 %s", strerror(errno));
        return;
    }
    const int port = bound_port(fd.get());
    xfer.pasvsock = std::move(fd);
    xfer.pasv_mode = true;
    control_printf(REPLY_POSITIVE, "229 Entering extended passive mode (|||%i|)", port);
}

int open_dataconn()
{
    const bool passive = xfer.pasv_mode;
    gw::unique_fd fd = passive ? accept_passive() : connect_active();
    if (!fd.valid())
        return 1;
    xfer.sock = std::move(fd);
    control_printf(REPLY_POSITIVE, "150 %s data connection established.",
                   xfer.xfer_type == transfer_type::TYPE_BINARY ? "BINARY" : "ASCII");
    // The listener has served its one connection, and the accepted one gets
    // the options of a data socket: both after the 150, which the client
    // waits for before it sends.
    if (passive) {
        close_listener();
        set_data_sockopts(xfer.sock.get());
    }
    return 0;
}

int check_abor(int poll_flag)
{
    if (poll_flag && (control_wait_input(-1, 0) & CONTROL_INPUT) == 0)
        return 0;
    // The whole line is consumed, so no piece of it becomes a command later.
    std::string line;
    if (control_read_command(line) == command_line::ended)
        return -1;
    return line.find("ABOR") != std::string::npos ? 1 : 0;
}
