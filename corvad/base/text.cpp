// Small text routines shared by the configuration, the login and the commands.
#include "corvad/base/text.h"

#include "corvad/base/limits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// Edits C strings in place, picks numbers out of option text and masks control bytes for output.
// The in-place routines allocate nothing and rely on the caller's buffer size. A log message
// passes from format_log_message through mask_log_message to mask_control_bytes, so a single byte
// test decides what becomes '?'. No state is kept between calls.
int replace(char *text, const char *pattern, const char *replacement, size_t limit)
{
    if (!text || !pattern || !replacement || !*pattern)
        return 0;
    const size_t plen = strlen(pattern);
    const size_t rlen = strlen(replacement);
    int count = 0;
    char *pos = text;
    while (char *hit = strstr(pos, pattern)) {
        const size_t len = strlen(text);
        if (len - plen + rlen + 1 >= limit)
            break;
        // The tail moves first, terminator included, because copying a longer replacement first
        // would overwrite it; memmove allows the overlap.
        memmove(hit + rlen, hit + plen, len - static_cast<size_t>(hit - text) - plen + 1);
        memcpy(hit, replacement, rlen);
        // Resuming behind the inserted text keeps a replacement that contains the pattern from
        // matching again without end.
        pos = hit + rlen;
        ++count;
    }
    return count;
}

void cutto(char *text, size_t n)
{
    const size_t len = strlen(text);
    if (n >= len) {
        text[0] = '\0';
        return;
    }
    memmove(text, text + n, len - n + 1);
}

void mystrncpy(char *destination, const char *source, size_t n)
{
    strncpy(destination, source, n);
    // strncpy adds no terminator when the source has `n` or more characters.
    destination[n] = '\0';
}

namespace {

// Reads a positive decimal port number that fills all of `text`; -1 otherwise.
long port_number(std::string_view text)
{
    // Five digits at most keep the sum below 100000, so it cannot overflow.
    if (text.empty() || text.size() > 5)
        return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : -1;
}

}  // namespace

int int_from_list(const char *list, int n)
{
    if (!list || n < 0)
        return -1;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t dash = item.find('-');
        long lo, hi;
        if (dash == std::string_view::npos) {
            lo = hi = port_number(item);
        } else {
            lo = port_number(item.substr(0, dash));
            hi = port_number(item.substr(dash + 1));
        }
        if (lo < 0 || hi < 0 || hi < lo)
            return -1;
        // `n` counts ports still to skip: for "10-12,15" and 3, the range uses up three, leaving
        // 0, which selects 15.
        if (n <= hi - lo)
            return static_cast<int>(lo + n);
        n -= static_cast<int>(hi - lo + 1);
    }
    return -1;
}

int32_t option_number(const char *text, int base)
{
    return static_cast<int32_t>(strtoll(text ? text : "", nullptr, base));
}

std::string mask_control_bytes(std::string_view text)
{
    std::string out(text);
    // The cast keeps bytes from 0x80 up, negative where char is signed, from being masked.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

std::string mask_log_message(std::string_view message)
{
    const bool line_end = message.ends_with('\n');
    std::string out = mask_control_bytes(message.substr(0, message.size() - (line_end ? 1 : 0)));
    if (line_end)
        out += '\n';
    return out;
}

std::string format_log_message(const char *format, va_list args)
{
    char message[LOG_MESSAGE_MAX + 1];
    vsnprintf(message, sizeof message, format, args);
    // Masking after formatting also covers control bytes brought in by the arguments.
    return mask_log_message(message);
}
