// A control connection to a running corvad, turned into its administrative
// console with ADMIN_LOGIN.
#include "corvadctl/console.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"
#include "corvad/base/reply_texts.h"

namespace corvadctl {

namespace {

// Longest line kept; the rest of a longer line is dropped.
constexpr size_t LINE_MAX_BYTES = 4096;

std::string where_text(const console_address &where)
{
    if (where.host.find(':') != std::string::npos)
        return "[" + where.host + "]:" + where.port;
    return where.host + ":" + where.port;
}

// Connects within `wait_ms`; no descriptor and errno set on failure.
gw::unique_fd connect_within(const sockaddr *address, socklen_t length, int wait_ms)
{
    // Non-blocking from the start, so that connect returns at once and the poll below limits the
    // wait instead of the kernel's own timeout.
    gw::unique_fd fd(socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return fd;
    if (connect(fd.get(), address, length) != 0 && errno != EINPROGRESS)
        return gw::unique_fd();  // the owner's close keeps connect's errno
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    // A writable socket only shows that the attempt has ended; a refused connection wakes poll
    // too, and SO_ERROR then holds the reason.
    int error = 0;
    socklen_t error_length = sizeof error;
    if (ready == 0)
        error = ETIMEDOUT;
    else if (ready < 0)
        error = errno;
    else if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0)
        error = errno;
    if (error == 0) {
        // Non-blocking mode was needed for the connect alone; the other flags are kept, and
        // failing to restore blocking mode counts as a failed connection.
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0 && fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0)
            return fd;
        error = errno;
    }
    // errno is set after the reset, since closing may change it and open builds its message from
    // it.
    fd.reset();
    errno = error;
    return fd;
}

// With code "220", the line "220 ready" ends a reply, but "220-more" and "2200 files" do not. The
// size test comes first and keeps line[3] in range.
bool is_reply_end(const std::string &line, std::string_view code)
{
    return line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ';
}

// The socket address of `where`; false when it is no numeric address and
// port.  Numeric only: the tool runs on the gateway itself, usually against
// 127.0.0.1, and a static program has no name service.
bool socket_address(const console_address &where, sockaddr_storage &address, socklen_t &length)
{
    address = sockaddr_storage{};
    char *end = nullptr;
    errno = 0;
    const unsigned long port = strtoul(where.port.c_str(), &end, 10);
    // strtoul stops at the first character it cannot use, so "21x" leaves end at 'x'. It also
    // takes a minus sign and wraps the value, hence the test for '-'. The range must be checked
    // before the cast to 16 bits, which would turn 65557 into 21.
    if (where.port.empty() || where.port[0] == '-' || *end != '\0' || errno != 0 || port == 0 || port > 65535)
        return false;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, where.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, where.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    return false;
}

}  // namespace

std::string address_problem(const console_address &where)
{
    sockaddr_storage address;
    socklen_t length;
    if (socket_address(where, address, length))
        return "";
    // To tell which half is wrong, the port is tried again with a host that is known to parse. If
    // that fails too, the port is reported, even when the host is wrong as well.
    console_address port_only{"127.0.0.1", where.port};
    if (!socket_address(port_only, address, length))
        return "the port " + where.port + " is not a number from 1 to 65535";
    return "the host " + where.host + " is not an IPv4 or IPv6 address";
}

bool admin_console::open(const console_address &where, std::string &error)
{
    sockaddr_storage address;
    socklen_t length = 0;
    if (!socket_address(where, address, length)) {
        error = address_problem(where);
        return false;
    }
    fd_ = connect_within(reinterpret_cast<const sockaddr *>(&address), length, REPLY_WAIT_MS);
    if (!fd_.valid()) {
        error = "cannot reach the server at " + where_text(where) + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> greeting;
    if (!reply(greeting, error)) {
        error = "no greeting from " + where_text(where) + ": " + error;
        return false;
    }
    // A successful reply leaves at least one line, so back() is valid; a greeting of several lines
    // is judged by its last.
    if (greeting.back().compare(0, 3, "220") != 0) {
        error = "the server at " + where_text(where) + " answered: " + greeting.back();
        return false;
    }
    return true;
}

bool admin_console::login(std::string_view admin_password, std::string_view root_password, std::string &error)
{
    std::string line = "ADMIN_LOGIN ";
    line.append(admin_password).append(" ").append(root_password);
    // The result is kept, not tested at once, so that the wipe also happens when sending fails.
    const bool sent = send(line, error);
    // The command line held both passwords: do not keep them around.
    explicit_bzero(line.data(), line.size());
    std::vector<std::string> answer;
    if (!sent || !reply(answer, error))
        return false;
    if (answer.back() != reply_text::ADMIN_LOGIN_OK) {
        error = "administrative login refused: " + answer.back();
        return false;
    }
    return true;
}

bool admin_console::send(std::string_view line, std::string &error)
{
    std::string data(line);
    data += "\r\n";
    // A server that has gone must not end this program with SIGPIPE.
    auto send_call = [](int fd, const void *p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); };
    const bool sent = gw::write_all(fd_.get(), data, send_call);
    if (!sent)
        error = std::string("cannot send to the server: ") + strerror(errno);
    // This is a second copy of the line, which may hold the passwords from login; the error text
    // is built first, while errno still belongs to the write.
    explicit_bzero(data.data(), data.size());
    return sent;
}

read_result admin_console::read_line(std::string &line, int wait_ms, const volatile sig_atomic_t *interrupt,
                                     const sigset_t *unblocked)
{
    for (;;) {
        // One recv may bring several lines, so those already buffered are handed out before the
        // flag or the socket is looked at. Past this block buffer_ holds no '\n', just the start
        // of a line or nothing.
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line.assign(buffer_, 0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return read_result::line;
        }
        if (interrupt && *interrupt)
            return read_result::interrupted;
        pollfd p{fd_.get(), POLLIN, 0};
        timespec limit{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
        // ppoll installs the mask and waits in one step, so a signal the caller keeps blocked can
        // be delivered during the wait; EINTR then leads back to the flag test. A wait of -1
        // passes no limit, and 15000 becomes 15 s and 0 ns.
        const int ready = ppoll(&p, 1, wait_ms < 0 ? nullptr : &limit, unblocked);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return read_result::failed;
        if (ready == 0)
            return read_result::timeout;
        char chunk[1024];
        const ssize_t n = recv(fd_.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == ECONNRESET ? read_result::closed : read_result::failed;
        // At the end of the stream an unfinished last line is still delivered; the next call finds
        // buffer_ empty and reports closed.
        if (n == 0) {
            if (buffer_.empty())
                return read_result::closed;
            line.swap(buffer_);
            buffer_.clear();
            return read_result::line;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        // A line longer than any the server sends is cut, never grown without bound.
        if (buffer_.size() > LINE_MAX_BYTES && buffer_.find('\n') == std::string::npos)
            buffer_.resize(LINE_MAX_BYTES);
    }
}

bool admin_console::reply(std::vector<std::string> &lines, std::string &error)
{
    lines.clear();
    std::string line;
    for (;;) {
        switch (read_line(line, REPLY_WAIT_MS)) {
        case read_result::line: break;
        case read_result::closed: error = "the server closed the connection"; return false;
        case read_result::timeout: error = "the server did not answer"; return false;
        case read_result::interrupted:
        case read_result::failed: error = std::string("cannot read from the server: ") + strerror(errno); return false;
        }
        lines.push_back(line);
        // One line is a whole reply unless its fourth character is '-'. After "220-Hello" lines
        // are collected, whatever their form, until one starts with "220 "; the first line then
        // has at least four characters, so its code can be cut out.
        if (lines.size() == 1 && !(line.size() >= 4 && line[3] == '-'))
            return true;
        if (lines.size() > 1 && is_reply_end(line, std::string_view(lines.front()).substr(0, 3)))
            return true;
    }
}

}  // namespace corvadctl
