// Small scanners over card answers: bounded decimal numbers, searches, cuts.
#include "tessard/core/text_scan.h"

#include <cstring>

namespace tessard {

// Reads a leading number and cuts a fixed-size field, both strictly within the given length, so
// neither needs a terminating NUL; c_text returns a view into the caller's buffer, which must
// outlive it.
int32_t leading_int(std::string_view text)
{
    constexpr int32_t cap = 10000000;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Below the cap, one more digit gives at most 99999999, which fits int32_t; later digits
        // are skipped and the clamp after the loop brings the value down to the cap.
        if (value < cap)
            value = value * 10 + (text[i] - '0');
    }
    if (value > cap)
        value = cap;
    return negative ? -value : value;
}

std::string_view c_text(const char *field, size_t size)
{
    const void *nul = std::memchr(field, '\0', size);
    return {field, nul ? static_cast<size_t>(static_cast<const char *>(nul) - field) : size};
}

}  // namespace tessard
