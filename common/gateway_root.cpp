// The file-system root prefix ($GATEWAY_ROOT) for the gateway's fixed paths.
#include "common/gateway_root.h"

#include <cstdlib>

namespace gw {

std::string root_prefix()
{
    const char *env = std::getenv("GATEWAY_ROOT");
    std::string_view prefix = env ? env : "";
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    return std::string(prefix);
}

std::string root_path(std::string_view path)
{
    const char *env = std::getenv("GATEWAY_ROOT");
    if (env == nullptr || *env == '\0')
        return std::string(path);
    std::string out = root_prefix();
    if (path.empty() || path.front() != '/')
        out += '/';
    out += path;
    return out;
}

}  // namespace gw
