// The control connection's readers, fed a byte stream on descriptor 0: the
// line reader and the session's command-line reader.
//
// Input: the first two bytes choose the reader (bit 15: command lines) and
// the line reader's size (2 to 1025); the rest arrives on the control
// connection and then ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvad/base/control.h"
#include "fuzz_support.h"

namespace {

// Larger inputs would not fit into the pipe before the reader runs.
constexpr size_t INPUT_MAX = 60000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const unsigned head = fuzz::take_byte(rest) | fuzz::take_byte(rest) << 8;
    const size_t line_size = 2 + (head & 0x7fff) % 1024;
    const bool commands = head & 0x8000;
    if (rest.size() > INPUT_MAX)
        return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    if (write(fds[1], rest.data(), rest.size()) != static_cast<ssize_t>(rest.size()))
        abort();
    close(fds[1]);
    const int saved = dup(0);
    if (saved < 0 || dup2(fds[0], 0) < 0)
        abort();
    close(fds[0]);
    control_reset();

    std::string seen;
    std::vector<char> line(line_size + 16, '\x7f');
    while (commands) {
        std::string command;
        const command_line got = control_read_command(command);
        if (got == command_line::ended)
            break;
        // Without its line end, and never longer than the limit.
        if (command.size() > COMMAND_LINE_MAX || command.find('\n') != std::string::npos)
            abort();
        seen += command;
    }
    if (commands && seen.size() > rest.size())
        abort();
    while (!commands) {
        if (control_wait_input(-1, 0) < 0)
            abort();
        const ssize_t got = control_read_line(line.data(), line_size);
        if (got < 0)
            break;
        // A line: 1 to size - 1 bytes, terminated, ending at its first LF;
        // nothing written past the size.
        if (got == 0 || static_cast<size_t>(got) > line_size - 1 || line[got] != '\0' ||
            line[line_size] != '\x7f')
            abort();
        const void *lf = memchr(line.data(), '\n', static_cast<size_t>(got));
        if (lf && lf != line.data() + got - 1)
            abort();
        seen.append(line.data(), static_cast<size_t>(got));
    }
    // Every byte comes out once, in order.
    if (!commands && seen != rest)
        abort();
    if (dup2(saved, 0) < 0)
        abort();
    close(saved);
    control_reset();
    return 0;
}
