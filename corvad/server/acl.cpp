// Admission of new connections: the LAN/WAN rule of /var/AclServices.conf.
#include "corvad/server/acl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"

namespace {

constexpr const char *LAN_INTERFACE = "br0";

int ipv4_in_lan(in_addr_t peer)
{
    const gw::unique_fd fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW));
    if (!fd.valid()) {
        perror("socket");
        return 1;
    }
    ifreq address_request = {};
    ifreq mask_request = {};
    strncpy(address_request.ifr_name, LAN_INTERFACE, IFNAMSIZ - 1);
    strncpy(mask_request.ifr_name, LAN_INTERFACE, IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFADDR, &address_request) < 0 ||
        ioctl(fd.get(), SIOCGIFNETMASK, &mask_request) < 0) {
        perror("ioctl");
        return 1;
    }
    in_addr_t address, mask;
    memcpy(&address, &reinterpret_cast<const sockaddr_in *>(&address_request.ifr_addr)->sin_addr, 4);
    memcpy(&mask, &reinterpret_cast<const sockaddr_in *>(&mask_request.ifr_netmask)->sin_addr, 4);
    return ((peer ^ address) & mask) == 0 ? 1 : 0;
}

// A link-local address means something only on its own link: such a peer
// is in the LAN only when it reached us through br0.
int ipv6_in_lan(const sockaddr_in6 &peer6)
{
    const in6_addr &peer = peer6.sin6_addr;
    if (IN6_IS_ADDR_LINKLOCAL(&peer)) {
        const unsigned index = if_nametoindex(LAN_INTERFACE);
        return index != 0 && peer6.sin6_scope_id == index ? 1 : 0;
    }
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int lan = 0;
    for (const ifaddrs *ifa = list; ifa && !lan; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !ifa->ifa_netmask || ifa->ifa_addr->sa_family != AF_INET6 ||
            strcmp(ifa->ifa_name, LAN_INTERFACE) != 0)
            continue;
        in6_addr own, mask;
        memcpy(&own, &reinterpret_cast<const sockaddr_in6 *>(ifa->ifa_addr)->sin6_addr, 16);
        memcpy(&mask, &reinterpret_cast<const sockaddr_in6 *>(ifa->ifa_netmask)->sin6_addr, 16);
        bool same = true;
        for (int i = 0; i < 16; ++i)
            if ((peer.s6_addr[i] ^ own.s6_addr[i]) & mask.s6_addr[i])
                same = false;
        lan = same ? 1 : 0;
    }
    freeifaddrs(list);
    return lan;
}

}  // namespace

int acl_numbers(std::string_view text, int numbers[ACL_NUMBERS])
{
    int got = 0;
    size_t at = 0;
    while (got < ACL_NUMBERS) {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
            ++at;
        size_t end = at;
        if (end < text.size() && (text[end] == '-' || text[end] == '+'))
            ++end;
        const size_t digits = end;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == digits)
            break;  // no number here: the scan stops, like a failed conversion
        int value = 0;
        const char *first = text.data() + (text[at] == '+' ? at + 1 : at);
        const auto [ptr, error] = std::from_chars(first, text.data() + end, value);
        if (error != std::errc() || ptr != text.data() + end)
            return -1;
        numbers[got++] = value;
        at = end;
    }
    return got;
}

// The listening process reads the file before every fork: plain descriptor
// calls, no stream to allocate and link in (its pages would be copied again
// by the next fork's writes).
int acl_admits(const char *path, bool in_lan)
{
    const gw::unique_fd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return 1;
    char buf[ACL_FILE_MAX];
    const size_t length = gw::read_all(file.get(), buf, sizeof buf).count;
    int n[ACL_NUMBERS] = {};
    // Fewer than four numbers, or one that does not fit, is a malformed
    // file: LAN clients only.
    if (acl_numbers(std::string_view(buf, length), n) < 4)
        return in_lan ? 1 : 0;
    return (in_lan ? n[2] : n[3]) == 1 ? 1 : 0;
}

int check_acl_services(const sockaddr *peer)
{
    const std::string path = gw::root_path("/var/AclServices.conf");
    if (!gw::unique_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)).valid())
        return 1;
    return acl_admits(path.c_str(), peer_in_lan(peer) == 1);
}

int peer_in_lan(const sockaddr *peer)
{
    if (peer->sa_family == AF_INET)
        return ipv4_in_lan(reinterpret_cast<const sockaddr_in *>(peer)->sin_addr.s_addr);
    if (peer->sa_family == AF_INET6) {
        const in6_addr &address = reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address)) {
            in_addr_t v4;
            memcpy(&v4, address.s6_addr + 12, 4);
            return ipv4_in_lan(v4);
        }
        return ipv6_in_lan(*reinterpret_cast<const sockaddr_in6 *>(peer));
    }
    return 0;
}
