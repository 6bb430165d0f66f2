// The argument readers of PORT, EPRT and EPSV, and the %i-like number reader.
//
// Input: the argument text, given to every reader.
#include "corvad/protocol/dataconn_args.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view arg = fuzz::text(data, size);
    if (auto port = corvad::parse_port_arg(arg)) {
        const uint32_t addr = static_cast<uint32_t>(port->h[0]) << 24 | port->h[1] << 16 |
                              port->h[2] << 8 | port->h[3];
        if (addr != port->addr)
            abort();
    }
    if (auto eprt = corvad::parse_eprt_arg(arg)) {
        // The host is a piece of the argument, 1 to 50 characters long.
        if (eprt->host.empty() || eprt->host.size() > 50 || eprt->host.data() < arg.data() ||
            eprt->host.data() + eprt->host.size() > arg.data() + arg.size())
            abort();
    }
    (void)corvad::parse_epsv_arg(arg);
    std::string_view text = arg;
    if (auto n = corvad::scan_int(text)) {
        if (text.size() > arg.size())
            abort();
    }
    return 0;
}
