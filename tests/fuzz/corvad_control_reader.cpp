// The control connection's line reader, fed a byte stream on descriptor 0.
//
// Input: the first two bytes choose the reader's line size (2 to 1025), the
// rest arrives on the control connection and then ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvad/protocol/control.h"
#include "fuzz_support.h"

namespace {

// Larger inputs would not fit into the pipe before the reader runs.
constexpr size_t INPUT_MAX = 60000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const size_t line_size = 2 + (fuzz::take_byte(rest) | fuzz::take_byte(rest) << 8) % 1024;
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
    for (;;) {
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
    if (seen != rest)
        abort();
    if (dup2(saved, 0) < 0)
        abort();
    close(saved);
    control_reset();
    return 0;
}
