// NVRAM keys from /var/nvram, one "key=value" line each.
#include "tessard/platform/vgputil.h"

#include <string>
#include <string_view>

#include "common/gateway_root.h"
#include "tessard/platform/vgputil/text_file.h"

namespace {

// The store is small; a larger file is read only this far.
constexpr std::size_t max_store = 64 * 1024;

// The text handed out by the last nvram_get.
std::string last_value;

}  // namespace

extern "C" char *nvram_get(const char *key)
{
    if (key == nullptr || *key == '\0')
        return nullptr;
    std::string_view want(key);
    if (want.find_first_of("=\n") != std::string_view::npos)
        return nullptr;
    std::string store;
    if (!vgputil::read_text_file(gw::root_path("/var/nvram"), store, max_store))
        return nullptr;
    std::string_view rest(store);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > want.size() && line.substr(0, want.size()) == want &&
            line[want.size()] == '=') {
            last_value.assign(line.substr(want.size() + 1));
            return last_value.data();
        }
    }
    return nullptr;
}
