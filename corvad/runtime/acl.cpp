// Admission of new connections: the LAN/WAN rule of /var/AclServices.conf.
#include "corvad/runtime/acl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/gateway_root.h"

namespace {

// Decides whether a new connection is admitted, from the peer's address and the numbers in the
// access file. The peer is sorted into LAN or WAN by comparing its address with the subnet of br0,
// and the number for that side then decides. A missing file admits everyone. Nothing is cached, so
// a changed file or interface address counts from the next check.
constexpr const char *LAN_INTERFACE = "br0";

// A failed socket or ioctl counts as being in the LAN, whereas ipv6_in_lan answers 0 when it
// cannot list the interfaces.
int ipv4_in_lan(in_addr_t peer)
{
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) {
        perror("socket");
        return 1;
    }
    ifreq address_request = {};
    ifreq mask_request = {};
    strncpy(address_request.ifr_name, LAN_INTERFACE, IFNAMSIZ - 1);
    strncpy(mask_request.ifr_name, LAN_INTERFACE, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFADDR, &address_request) < 0 ||
        ioctl(fd, SIOCGIFNETMASK, &mask_request) < 0) {
        perror("ioctl");
        close(fd);
        return 1;
    }
    close(fd);
    in_addr_t address, mask;
    memcpy(&address, &reinterpret_cast<const sockaddr_in *>(&address_request.ifr_addr)->sin_addr, 4);
    memcpy(&mask, &reinterpret_cast<const sockaddr_in *>(&mask_request.ifr_netmask)->sin_addr, 4);
    return ((peer ^ address) & mask) == 0 ? 1 : 0;
}

int ipv6_in_lan(const in6_addr &peer)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int lan = 0;
    for (const ifaddrs *ifa = list; ifa && !lan; ifa = ifa->ifa_next) {
        // An interface may have no address at all, so the pointers are tested before the family is
        // read.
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

int acl_admits(const char *path, bool in_lan)
{
    FILE *file = fopen(path, "re");
    if (!file)
        return 1;
    int n[8] = {};
    const int got = fscanf(file, "%d %d %d %d %d %d %d %d", &n[0], &n[1], &n[2], &n[3], &n[4],
                           &n[5], &n[6], &n[7]);
    fclose(file);
    // An empty file lands here too, since fscanf then returns EOF, which is negative.
    if (got < 4)
        return in_lan ? 1 : 0;
    // With "0 0 1 0" a LAN peer is admitted and a WAN peer is refused.
    return (in_lan ? n[2] : n[3]) == 1 ? 1 : 0;
}

int check_acl_services(const sockaddr *peer)
{
    const std::string path = gw::root_path("/var/AclServices.conf");
    FILE *probe = fopen(path.c_str(), "re");
    if (!probe)
        return 1;
    fclose(probe);
    return acl_admits(path.c_str(), peer_in_lan(peer) == 1);
}

int peer_in_lan(const sockaddr *peer)
{
    if (peer->sa_family == AF_INET)
        return ipv4_in_lan(reinterpret_cast<const sockaddr_in *>(peer)->sin_addr.s_addr);
    if (peer->sa_family == AF_INET6) {
        const in6_addr &address = reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_addr;
        // An IPv4 client on an IPv6 socket appears as ::ffff:a.b.c.d; its last four bytes are the
        // IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&address)) {
            in_addr_t v4;
            memcpy(&v4, address.s6_addr + 12, 4);
            return ipv4_in_lan(v4);
        }
        return ipv6_in_lan(address);
    }
    return 0;
}
