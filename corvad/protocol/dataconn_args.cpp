// Argument readers of PORT, EPRT and EPSV: pure functions over the argument text.
#include "corvad/protocol/dataconn_args.h"

#include <climits>

#include "corvad/base/limits.h"

namespace corvad {

namespace {

// Turns the argument text of PORT, EPRT and EPSV into small structs, with an empty optional for a
// syntax error. Each parser consumes its own string_view from the front, so the caller's view
// stays as it was. EPRT and EPSV take their numbers through scan_int, which advances the view it
// is given, while PORT reads plain decimal itself. No state is kept between calls.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit too large for the base ends the number, as '8' does in octal.
    return v < base ? v : -1;
}

}  // namespace

// Works on a copy and stores it back only on success, so a failed read leaves the caller's text
// untouched.
std::optional<long> scan_int(std::string_view &text)
{
    std::string_view t = text;
    while (!t.empty() && is_blank(t.front()))
        t.remove_prefix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    bool digits = false;
    // The prefix counts only with a hex digit behind it: "0x1F" gives 31, but "0xg" reads as 0 and
    // leaves "xg".
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') &&
        t.size() > 2 && digit_value(t[2], 16) >= 0) {
        base = 16;
        t.remove_prefix(2);
    } else if (!t.empty() && t[0] == '0') {
        // The zero stays in the text, so a lone "0" still counts as a digit.
        base = 8;
    }
    long long value = 0;
    while (!t.empty() && digit_value(t.front(), base) >= 0) {
        value = value * base + digit_value(t.front(), base);
        // One past INT_MAX is let through so that -2147483648 can be read; stopping here also
        // keeps the long long from overflowing.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
        digits = true;
        t.remove_prefix(1);
    }
    if (!digits)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    text = t;
    return static_cast<long>(value);
}

std::optional<port_arg> parse_port_arg(std::string_view arg)
{
    unsigned v[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (arg.empty() || arg.front() != ',')
                return std::nullopt;
            arg.remove_prefix(1);
        }
        while (!arg.empty() && is_blank(arg.front()))
            arg.remove_prefix(1);
        unsigned n = 0;
        bool digits = false;
        while (!arg.empty() && arg.front() >= '0' && arg.front() <= '9') {
            n = n * 10 + static_cast<unsigned>(arg.front() - '0');
            // Checked after each digit, so n cannot wrap however long the number is.
            if (n > 255)
                return std::nullopt;
            digits = true;
            arg.remove_prefix(1);
        }
        if (!digits)
            return std::nullopt;
        v[i] = n;
    }
    port_arg p{};
    for (int i = 0; i < 4; ++i)
        p.h[i] = static_cast<uint8_t>(v[i]);
    p.addr = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    // For example, 4,1 gives 4 * 256 + 1 = 1025.
    p.port = static_cast<uint16_t>(v[4] * 256 + v[5]);
    return p;
}

std::optional<eprt_arg> parse_eprt_arg(std::string_view arg)
{
    if (arg.empty())
        return std::nullopt;
    const char d = arg.front();
    arg.remove_prefix(1);
    auto expect = [&](std::string_view &t) {
        if (t.empty() || t.front() != d)
            return false;
        t.remove_prefix(1);
        return true;
    };
    eprt_arg e{};
    auto proto = scan_int(arg);
    if (!proto || !expect(arg))
        return std::nullopt;
    e.protocol = *proto;
    size_t len = 0;
    while (len < arg.size() && arg[len] != d)
        ++len;
    if (len == 0 || len > EPRT_HOST_MAX)
        return std::nullopt;
    // A view into the caller's text, valid only as long as that text.
    e.host = arg.substr(0, len);
    arg.remove_prefix(len);
    if (!expect(arg))
        return std::nullopt;
    auto port = scan_int(arg);
    if (!port || *port < 0 || *port > 65535)
        return std::nullopt;
    e.port = static_cast<uint16_t>(*port);
    return e;
}

std::optional<epsv_arg> parse_epsv_arg(std::string_view arg)
{
    epsv_arg e{};
    // Setting bit 0x20 folds ASCII capitals to lower case.
    if (arg.size() >= 3 && (arg[0] | 0x20) == 'a' && (arg[1] | 0x20) == 'l' &&
        (arg[2] | 0x20) == 'l') {
        e.all = true;
        return e;
    }
    // With no argument, both flags stay false.
    if (arg.empty())
        return e;
    auto n = scan_int(arg);
    if (!n)
        return std::nullopt;
    e.given = true;
    e.protocol = *n;
    return e;
}

}  // namespace corvad
