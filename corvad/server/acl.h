// Admission of new connections: the LAN/WAN rule of /var/AclServices.conf.
#pragma once

#include <sys/socket.h>

#include <string_view>

#include "corvad/base/limits.h"

// The file holds eight numbers; only the start of a longer file is read.
inline constexpr int ACL_NUMBERS = 8;

// Reads up to eight whitespace-separated decimal numbers (an optional sign,
// then digits) from the start of `text` into `numbers`, stopping at the first
// text that is no number.  Returns how many were read, or -1 when one of
// them does not fit an int.
int acl_numbers(std::string_view text, int numbers[ACL_NUMBERS]);

// Reads the rule file at `path` and decides for a client that is (or is not)
// in the LAN: 1 admit, 0 refuse.  A file that cannot be opened admits
// everyone; one with fewer than four numbers admits LAN clients only.
int acl_admits(const char *path, bool in_lan);
// The rule for the client at `peer` (IPv4 or IPv6): 1 admit, 0 refuse.
int check_acl_services(const sockaddr *peer);
// 1 when the client shares the LAN of interface br0, else 0.  An IPv4 client
// is compared with br0's address and netmask (a failure to read them counts
// as LAN); an IPv6 client with the on-link prefixes of br0's IPv6 addresses,
// and a link-local one by the interface it came through (br0's index).
int peer_in_lan(const sockaddr *peer);
