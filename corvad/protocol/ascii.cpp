// ASCII-mode transfer conversion: LF to CR LF on the way out, text clean-up on the way in.
#include "corvad/protocol/ascii.h"

#include <cstring>

namespace corvad {

size_t ascii_to_net(const char *in, size_t n, char *out)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = in[i];
        if (c == '\n')
            out[o++] = '\r';
        out[o++] = c;
    }
    return o;
}

size_t ascii_from_net(char *buf, size_t n)
{
    if (const void *zero = std::memchr(buf, '\0', n))
        n = static_cast<size_t>(static_cast<const char *>(zero) - buf);
    size_t o = 0;
    for (size_t i = 0; i < n; ++i)
        if (buf[i] != '\r')
            buf[o++] = buf[i];
    return o;
}

}  // namespace corvad
