// Status-log entries ("pid type class message") as corvadctl log prints them.
#include "corvadctl/status_line.h"
#include "corvadctl/printable.h"

#include <strings.h>

#include <cstdio>

namespace corvadctl {

// Turns one raw status-log line into a row under the columns of STATUS_HEADER. format_status_line
// strips the line end, takes three numbers off the front with take_number and looks up the kind.
// What is left is the text, masked for commands and cleared of control bytes. A line that does not
// parse goes out whole through printable.
const char STATUS_HEADER[] = "PID      KIND            CLASS     TEXT";

namespace {

struct kind_row {
    int type;
    const char *name;
};

constexpr kind_row kinds[] = {
    {0, "transfer-error"},
    {1, "session"},
    {2, "command"},
    {3, "reply"},
};

// Commands whose argument is a password.
constexpr const char *secret_commands[] = {"PASS", "ADMIN_LOGIN"};

// Reads a decimal number (an optional '-' and digits) and the blank after it.
bool take_number(std::string_view &text, long &value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    const size_t first = i;
    long v = 0;
    // At most ten digits are taken; an eleventh then stands where the blank must be, and the
    // number is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 10)
        v = v * 10 + (text[i++] - '0');
    if (i == first || i >= text.size() || text[i] != ' ')
        return false;
    value = negative ? -v : v;
    text.remove_prefix(i + 1);
    return true;
}

// A command line with its password replaced.
std::string masked_command(std::string_view text)
{
    for (const char *name : secret_commands) {
        const std::string_view word(name);
        // Matches the start of the text in any case and keeps its spelling: "pass abc" becomes
        // "pass ****", while a bare "PASS" stays as it is.
        if (text.size() >= word.size() && strncasecmp(text.data(), name, word.size()) == 0 &&
            text.size() > word.size())
            return std::string(text.substr(0, word.size())) + " ****";
    }
    return std::string(text);
}

}  // namespace

std::string format_status_line(std::string_view raw)
{
    if (!raw.empty() && raw.back() == '\n')
        raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    if (raw.empty())
        return "";
    // `rest` shrinks with each number, so `raw` stays whole for the fallbacks below.
    std::string_view rest = raw;
    long pid, type, klass;
    if (!take_number(rest, pid) || !take_number(rest, type) || !take_number(rest, klass))
        return printable(raw);
    const char *kind = nullptr;
    for (const kind_row &row : kinds)
        if (row.type == type)
            kind = row.name;
    if (!kind)
        return printable(raw);
    const char *klass_name = type != 3 ? "" : klass == 1 ? "positive" : klass == 2 ? "negative" : "?";
    const std::string text = printable(type == 2 ? masked_command(rest) : std::string(rest));
    char head[64];
    // The widths match STATUS_HEADER: with a pid of up to 8 characters the text starts at column
    // 36.
    snprintf(head, sizeof head, "%-8ld %-15s %-9s ", pid, kind, klass_name);
    return head + text;
}

}  // namespace corvadctl
