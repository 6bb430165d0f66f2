// Argument readers of PORT, EPRT and EPSV: pure functions over the argument text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvad {

// PORT h1,h2,h3,h4,p1,p2: six decimal numbers 0 to 255 separated by commas
// (blanks before a number are skipped, text after the sixth is ignored).
struct port_arg {
    uint8_t h[4];
    uint32_t addr;  // h1.h2.h3.h4 in host order
    uint16_t port;  // p1 * 256 + p2
};
std::optional<port_arg> parse_port_arg(std::string_view arg);

// EPRT <d><proto><d><host><d><port><d> with any delimiter d: the protocol and
// the port are read like scanf's %i (blanks, sign, 0x hex, leading-0 octal),
// the host is 1 to 50 characters other than d.  No value means a syntax
// error; a port outside 0..65535 is one too.  The protocol is not checked.
struct eprt_arg {
    long protocol;
    std::string_view host;
    uint16_t port;
};
std::optional<eprt_arg> parse_eprt_arg(std::string_view arg);

// EPSV [ALL | proto]: ALL (any case, as a prefix), nothing, or a number read
// like %i.  No value means a syntax error.
struct epsv_arg {
    bool all;       // "ALL"
    bool given;     // a protocol number was given
    long protocol;  // valid when given
};
std::optional<epsv_arg> parse_epsv_arg(std::string_view arg);

// Reads a number like scanf's %i from the front of `text`; `text` is left
// after it.  No digits, or a value beyond 32 bits signed, gives no value.
std::optional<long> scan_int(std::string_view &text);

}  // namespace corvad
