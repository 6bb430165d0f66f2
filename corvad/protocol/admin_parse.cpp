// Text rules of the administrative console: its command lines and ADMIN_KICK's argument.
#include "corvad/protocol/admin_parse.h"

#include <strings.h>

#include <limits>

// Helpers for console text that keep no state of their own: one strips a raw line, one matches a
// command name at its start and hands back what follows, and one reads such an argument as a
// positive process id. The view stored through `arg` points into the caller's line, so it is valid
// only as long as that text is.
std::string admin_clean_line(std::string_view raw)
{
    raw.remove_suffix(raw.size() < 2 ? raw.size() : 2);
    std::string line;
    line.reserve(raw.size());
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x20)
            line.push_back(c);
    }
    return line;
}

bool admin_line_names(std::string_view line, std::string_view name, std::string_view *arg)
{
    // The size test comes first because a string_view has no terminator that would stop
    // strncasecmp at the end of a short line.
    if (line.size() < name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0)
        return false;
    std::string_view rest = line.substr(name.size());
    size_t skip = rest.find_first_not_of(" \t");
    *arg = skip == std::string_view::npos ? std::string_view() : rest.substr(skip);
    return true;
}

bool admin_parse_pid(std::string_view text, int32_t *pid)
{
    size_t at = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (at == std::string_view::npos)
        return false;
    text = text.substr(at, end - at + 1);
    if (text.front() == '+' || text.front() == '-') {
        if (text.front() == '-')
            return false;  // every negative number, "-0" included
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit value from overflowing, however long the text:
        // 2147483647 passes, 2147483648 is refused at its last digit.
        if (value > std::numeric_limits<int32_t>::max())
            return false;
    }
    if (value == 0)
        return false;
    *pid = static_cast<int32_t>(value);
    return true;
}
