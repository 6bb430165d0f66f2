// The card's port names from the driver's port map in /proc/proc_user_umts.
#include "tessard/platform/vgputil.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "common/gateway_root.h"
#include "tessard/platform/vgputil/text_file.h"

namespace {

constexpr const char *port_roles[] = {"modem:", "pcui:", "voice:"};

constexpr std::size_t max_map = 4096;

// The driver's file is outside input and the name becomes part of a device
// path: only "ttyUSB" and one to three digits are accepted.
bool valid_port_name(std::string_view name)
{
    constexpr std::string_view stem = "ttyUSB";
    if (name.size() <= stem.size() || name.size() > stem.size() + 3 ||
        name.substr(0, stem.size()) != stem)
        return false;
    return name.substr(stem.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int VGP_Get3GUsbStickNode(int which, char *name)
{
    if (name == nullptr || which < 0 || which >= static_cast<int>(std::size(port_roles)))
        return 0;
    std::string map;
    if (!vgputil::read_text_file(gw::root_path("/proc/proc_user_umts"), map, max_map))
        return 0;
    std::string_view role = port_roles[which];
    std::string_view rest(map);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line.substr(start, role.size()) != role)
            continue;
        std::string_view port = line.substr(start + role.size());
        port = port.substr(0, port.find_first_of(" \t\r"));
        if (!valid_port_name(port))
            return 0;
        std::memcpy(name, port.data(), port.size());
        name[port.size()] = '\0';
        return 1;
    }
    return 0;
}
