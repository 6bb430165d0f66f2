// The kernel command line: its word buffer and its hand-over to the driver.
#include "linectl/kernel_line.h"

#include <algorithm>
#include <cstdio>

namespace linectl {

// Builds the driver's line word by word and sends it, unless a modulation selection is pending,
// which goes out as a shell command first.
void kernel_line::add(std::string_view word)
{
    if (words_.size() + 1 + word.size() < capacity) {
        words_ += ' ';
        words_ += word;
    }
}

bool send_line(context &ctx, const kernel_line &line)
{
    auto &m = ctx.modulation;
    if (std::any_of(m.begin(), m.end(), [](int f) { return f != 0; })) {
        char command[64];
        std::snprintf(command, sizeof command, "wan ghs set std manual %d %d %d %d %d", m[0], m[1],
                      m[2], m[3], m[4]);
        ctx.out.run_shell(command);
        // Cleared so that the next call writes the line instead of repeating the shell command.
        m = {};
        return true;
    }
    std::string text = "linectl";
    text += line.words();
    return ctx.out.write_line(text);
}

}  // namespace linectl
