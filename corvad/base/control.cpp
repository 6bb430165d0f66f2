// The control connection: replies through control_printf, and the one line
// reader with its own buffer that every reader of command lines shares.
#include "corvad/base/control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"
#include "corvad/base/limits.h"
#include "corvad/base/signals.h"
#include "corvad/base/statuslog.h"

namespace {

constexpr int CONTROL_IN = 0;
constexpr int CONTROL_OUT = 2;

// The reader's buffer: bytes received and not yet handed out.  It holds a
// whole command line with its CR LF and room to read on.
char input[CONTROL_BUFFER_BYTES];
size_t input_length = 0;
bool input_ended = false;
bool end_on_failure = false;

void write_failed()
{
    if (end_on_failure) {
        end_on_failure = false;
        exit(0);
    }
}

// One write of the reply writer.  It never blocks in the write itself:
// while the client does not read, the wait for room is a signals_poll, so a
// kick or the control timeout is acted on.  (Descriptor 2 is a pipe in some
// tests: no socket, a plain write.)
ssize_t send_when_room(int fd, const void *data, size_t length)
{
    for (;;) {
        ssize_t put = send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0 && errno == ENOTSOCK)
            put = write(fd, data, length);
        if (put >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return put;
        pollfd room = {fd, POLLOUT, 0};
        if (signals_poll(&room, 1, -1) < 0)
            return -1;
    }
}

bool send_all(const char *data, size_t length)
{
    return gw::write_all(CONTROL_OUT, data, length, send_when_room);
}

// Reads more bytes from the socket into the buffer, waiting for them.
void fill()
{
    pollfd fd = {CONTROL_IN, POLLIN, 0};
    if (signals_poll(&fd, 1, -1) < 0) {
        input_ended = true;
        return;
    }
    for (;;) {
        const ssize_t got = read(CONTROL_IN, input + input_length, sizeof input - input_length);
        if (got > 0) {
            input_length += static_cast<size_t>(got);
            return;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        input_ended = true;
        return;
    }
}

}  // namespace

void control_printf(int reply_class, const char *format, ...)
{
    char text[REPLY_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char wire[REPLY_MAX + 3];
    const size_t length = strlen(text);
    memcpy(wire, text, length);
    memcpy(wire + length, "\r\n", 2);
    const bool sent = send_all(wire, length + 2);
    // The logged text keeps its line feeds but loses every CR.
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] != '\r')
            text[kept++] = text[i];
    text[kept] = '\0';
    corvad_statuslog(STATUS_REPLY, reply_class, "%s", text);
    if (!sent)
        write_failed();
}

bool control_write(const char *data, size_t length)
{
    if (send_all(data, length))
        return true;
    write_failed();
    return false;
}

void control_end_on_write_failure(bool on)
{
    end_on_failure = on;
}

ssize_t control_read_line(char *line, size_t size)
{
    if (size < 2)
        return -1;
    // A line never outgrows the buffer: a longer request is served in pieces.
    const size_t limit = size - 1 < sizeof input ? size - 1 : sizeof input;
    for (;;) {
        const size_t window = input_length < limit ? input_length : limit;
        const char *lf = static_cast<const char *>(memchr(input, '\n', window));
        size_t take = 0;
        if (lf)
            take = static_cast<size_t>(lf - input) + 1;
        else if (input_length >= limit || (input_ended && input_length > 0))
            take = window;
        if (take > 0) {
            memcpy(line, input, take);
            line[take] = '\0';
            input_length -= take;
            memmove(input, input + take, input_length);
            return static_cast<ssize_t>(take);
        }
        if (input_ended)
            return -1;
        fill();
    }
}

command_line control_read_command(std::string &line)
{
    line.clear();
    // Set once the line has outgrown its limit: the rest up to its LF is
    // read and dropped, so the next line starts where the client's does.
    bool too_long = false;
    for (;;) {
        const char *lf = static_cast<const char *>(memchr(input, '\n', input_length));
        const size_t end = lf ? static_cast<size_t>(lf - input) : input_length;
        if (!too_long) {
            size_t content = end;
            if (lf && content > 0 && input[content - 1] == '\r')
                --content;
            // Without its LF yet, a CR at the end may still be the line end's.
            const size_t allowed = lf || input_ended ? COMMAND_LINE_MAX : COMMAND_LINE_MAX + 1;
            if (content > allowed) {
                too_long = true;
                line.assign(input, COMMAND_LINE_MAX);
            } else if (lf || (input_ended && input_length > 0)) {
                line.assign(input, content);
            }
        }
        if (lf || (input_ended && input_length > 0)) {
            const size_t taken = lf ? end + 1 : input_length;
            input_length -= taken;
            memmove(input, input + taken, input_length);
            return too_long ? command_line::too_long : command_line::complete;
        }
        if (too_long)
            input_length = 0;
        if (input_ended)
            return too_long ? command_line::too_long : command_line::ended;
        fill();
    }
}

bool control_input_buffered()
{
    return input_length > 0;
}

int control_wait_input(int other_fd, int timeout_ms)
{
    if (input_length > 0 || input_ended)
        return CONTROL_INPUT;
    pollfd fds[2] = {{CONTROL_IN, POLLIN, 0}, {other_fd, POLLIN, 0}};
    const int ready = signals_poll(fds, other_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready <= 0)
        return ready;
    int result = 0;
    if (fds[0].revents)
        result |= CONTROL_INPUT;
    if (other_fd >= 0 && fds[1].revents)
        result |= OTHER_INPUT;
    return result;
}

void control_reset()
{
    input_length = 0;
    input_ended = false;
}
