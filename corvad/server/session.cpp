// One FTP session: its start, greeting, command loop and exit handling.
#include "corvad/server/session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/config_options.h"
#include "corvad/base/control.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/print_file.h"
#include "corvad/base/registry.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/statuslog.h"
#include "corvad/base/text.h"
#include "corvad/protocol/commands.h"
#include "corvad/protocol/listing.h"
#include "corvad/protocol/login.h"
#include "corvad/protocol/paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void on_hangup()
{
    corvad_log("Caught HUP signal. Re-reading config file.\n");
    Reread_Config_File();
    config_log_problems();
}

// A connection must log in within LOGIN_TIME_LIMIT seconds, or within the
// control timeout when that is shorter, however many lines it sends: the
// sessions are few, and a client must not hold one for ever.
constexpr long LOGIN_TIME_LIMIT = 60;
long login_deadline_ms = 0;

long monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000;
}

bool login_time_over()
{
    return login.state < session_state::logged_in && monotonic_ms() >= login_deadline_ms;
}

// A client that reads nothing would hold a 421 reply for ever: the session
// ends when it has not gone out within another timeout.
bool kicking = false;

[[noreturn]] void kick_for_login_time()
{
    kicking = true;
    alarm(static_cast<unsigned>(opts.control_timeout));
    corvad_log("Kicked from the server: not logged in within %ld seconds.\n",
               std::min<long>(LOGIN_TIME_LIMIT, opts.control_timeout));
    control_printf(REPLY_NEGATIVE, "421 Login timeout.");
    exit(0);
}

// The control timer, restarted by every command line; before login it ends
// at the login deadline at the latest, and a line after the deadline ends
// the session at once.
void restart_command_timer()
{
    long seconds = opts.control_timeout;
    if (login.state < session_state::logged_in) {
        const long left = login_deadline_ms - monotonic_ms();
        if (left <= 0)
            kick_for_login_time();
        seconds = std::min(seconds, (left + 999) / 1000);
    }
    alarm(static_cast<unsigned>(seconds));
}

void on_alarm()
{
    if (kicking)
        exit(0);
    if (login_time_over())
        kick_for_login_time();
    kicking = true;
    alarm(static_cast<unsigned>(opts.control_timeout));
    corvadutmp_end();
    corvad_log("Kicked from the server due to control connection timeout.\n");
    control_printf(REPLY_NEGATIVE, "421 Kicked from the server due to control connection timeout.");
    exit(0);
}

void on_term()
{
    corvadutmp_end();
    exit(0);
}

// The address of a socket address as text: dotted IPv4 or IPv6 text form.
std::string address_text(const sockaddr *address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

socklen_t address_length(const sockaddr *address)
{
    return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The host name of an address, or "" when the reverse look-up finds none.
std::string host_name(const sockaddr *address)
{
    char host[NI_MAXHOST];
    if (getnameinfo(address, address_length(address), host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return "";
    return host;
}

const sockaddr *peer_address()
{
    return conn.socktype == AF_INET6 ? reinterpret_cast<const sockaddr *>(&conn.remotename6)
                                     : reinterpret_cast<const sockaddr *>(&conn.remotename);
}

const sockaddr *own_address()
{
    return conn.socktype == AF_INET6 ? reinterpret_cast<const sockaddr *>(&conn.name6)
                                     : reinterpret_cast<const sockaddr *>(&conn.name);
}

// Stores a fetched address into the IPv4 or IPv6 variable; an IPv4 client
// reached over an IPv6 socket (a mapped address) counts as IPv4.
void store_address(const sockaddr_storage &from, sockaddr_in &v4, sockaddr_in6 &v6)
{
    if (from.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(from);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            v4 = sockaddr_in{};
            v4.sin_family = AF_INET;
            v4.sin_port = in6.sin6_port;
            memcpy(&v4.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
            return;
        }
        v6 = in6;
        return;
    }
    v4 = reinterpret_cast<const sockaddr_in &>(from);
}

void send_greeting()
{
    // HELLO_STRING is taken up to 511 characters, a character below the
    // limit of the replacements.
    char greeting[REPLACE_LIMIT + 1] = {};
    mystrncpy(greeting, option_text(option::HELLO_STRING), REPLACE_LIMIT - 1);
    const std::string own_text = address_text(own_address());
    if (strstr(greeting, "%h")) {
        std::string own_name = host_name(own_address());
        if (own_name.empty())
            own_name = own_text;
        replace(greeting, "%h", own_name.c_str(), REPLACE_LIMIT);
    }
    replace(greeting, "%i", own_text.c_str(), REPLACE_LIMIT);
    control_printf(REPLY_POSITIVE, "220 %s", greeting);
}

// True when the line, as parsecmd will see it, carries a secret after its
// command word; `word` receives the word's length.
bool carries_secret(const char *line, size_t *word)
{
    static constexpr const char *secret_commands[] = {"PASS", "ADMIN_LOGIN"};
    std::string cleaned;
    for (const char *p = line; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20)
            cleaned += *p;
    for (const char *command : secret_commands) {
        const size_t length = strlen(command);
        if (strncasecmp(cleaned.c_str(), command, length) == 0) {
            *word = length;
            return true;
        }
    }
    return false;
}

// The status-log entry of a command line; the secret of PASS and
// ADMIN_LOGIN is never written, whatever the line's length.
void log_command_line(const std::string &line)
{
    size_t word = 0;
    if (!carries_secret(line.c_str(), &word)) {
        corvad_statuslog(STATUS_COMMAND, 0, "%s", line.c_str());
        return;
    }
    // Keep the command word as the client wrote it; hide the rest.
    std::string shown;
    size_t taken = 0;
    for (const char *p = line.c_str(); *p && taken < word; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x20)
            ++taken;
        shown += *p;
    }
    corvad_statuslog(STATUS_COMMAND, 0, "%s ***", shown.c_str());
}

void command_loop()
{
    std::string line;
    for (;;) {
        const command_line got = control_read_command(line);
        if (got == command_line::ended)
            break;
        restart_command_timer();
        log_command_line(line);
        if (got == command_line::too_long) {
            control_printf(REPLY_NEGATIVE, "500 Command line too long.");
            continue;
        }
        const bool before_login = login.state < session_state::logged_in;
        parsecmd(line.data());
        // Once logged in, the control timeout runs in full again.
        if (before_login && login.state >= session_state::logged_in)
            restart_command_timer();
    }
}

}  // namespace

void read_numeric_options()
{
    opts.control_timeout = option_int(option::CONTROL_TIMEOUT);
    opts.data_timeout = option_int(option::DATA_TIMEOUT);
    opts.xfer_bufsize = option_int(option::XFER_BUFSIZE);
    opts.pre_write_script = option_text(option::PRE_WRITE_SCRIPT);
    opts.post_write_script = option_text(option::POST_WRITE_SCRIPT);
}

void session_init()
{
    if (proc.run_mode == server_mode::inetd) {
        config_init();
        hidegroups_init();
    }
    log_init(option_text(option::LOGFILE));
    if (proc.run_mode == server_mode::inetd)
        config_log_problems();
    corvadutmp_init();
    login_init();
}

void session_cleanup()
{
    control_end_on_write_failure(false);
    if (passwdfile) {
        fclose(passwdfile);
        passwdfile = nullptr;
    }
    if (groupfile) {
        fclose(groupfile);
        groupfile = nullptr;
    }
    config_end();
    corvad_log("Quitting.\n");
    corvad_statuslog(STATUS_CONNECT, 0, "quit");
    corvadutmp_end();
    log_end();
    login_end();
    corvad_cwd_end();
    if (proc.run_mode != server_mode::inetd) {
        xfer.sock.reset();
        close(0);
        close(1);
        close(2);
    }
}

namespace {

// What exit does after the exit handling: the session process ends there,
// with exit's status.  The destructors of the program and of the libraries
// that exit would run next free and unregister what the process drops
// anyway, and in a fork of the listening process they fault in and copy
// pages for it: a tenth of a millisecond at every session's end, which its
// client waits for in the standalone modes.  Streams still holding output
// are flushed as exit would, and a leak check wanted by the sanitizer runs
// here, since it would have run after them.
void end_session_process(int status, void *)
{
    session_cleanup();
    fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    _exit(status);
}

}  // namespace

void session_start(char **argv)
{
    proc.global_argv = argv;
    // A failed write ends the session only from here on: a start-up failure
    // ends with its own status 1 even when its 421 cannot be sent.
    session_init();
    control_end_on_write_failure(true);
    on_exit(end_session_process, nullptr);
    signals_install(signal_actions{on_hangup, nullptr, on_alarm, on_term});

    read_numeric_options();
    login_deadline_ms = monotonic_ms() + std::min<long>(LOGIN_TIME_LIMIT, opts.control_timeout) * 1000;

    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    if (getpeername(0, reinterpret_cast<sockaddr *>(&peer), &length) != 0) {
        control_printf(REPLY_NEGATIVE, "421-Could not get peer IP address.\r\n421 %s.", strerror(errno));
        exit(0);
    }
    // inetd may hand over an IPv6 connection as well: take its real family.
    const bool ipv6 = peer.ss_family == AF_INET6 &&
                      !IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<sockaddr_in6 &>(peer).sin6_addr);
    conn.socktype = ipv6 ? AF_INET6 : AF_INET;
    store_address(peer, conn.remotename, conn.remotename6);

    const int on = 1;
    setsockopt(0, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    setsockopt(0, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Replies leave at once: a transfer sends its 150 and 226 back to back,
    // and Nagle would hold the second until the client's delayed ACK.
    setsockopt(0, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // A resolved name is outside text: it goes into the logs, the registry
    // and ADMIN_WHO, so its control bytes show as '?'.
    if (option_on(option::RESOLVE_CLIENT_IP))
        conn.remotehostname = mask_control_bytes(host_name(peer_address()));
    if (conn.remotehostname.empty())
        conn.remotehostname = address_text(peer_address());

    corvad_log("Incoming connection from %s.\n", conn.remotehostname.c_str());
    corvad_statuslog(STATUS_CONNECT, 0, "connect %s", conn.remotehostname.c_str());

    sockaddr_storage own = {};
    length = sizeof own;
    if (getsockname(0, reinterpret_cast<sockaddr *>(&own), &length) == 0)
        store_address(own, conn.name, conn.name6);

    print_file(220, option_text(option::MOTD_GLOBAL));
    send_greeting();
    restart_command_timer();
    command_loop();

    // Not a leftover: a session has always paused 10 microseconds after its
    // last command before the exit handling runs, and keeps doing so; it
    // costs nothing a client can measure.
    usleep(10);
    conn.remotehostname.clear();
    exit(0);
}
