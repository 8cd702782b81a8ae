// IP-level and multicast socket options, with the Winsock values (translated to the system's by
// setsockopt and getsockopt). Values are 4-byte integers; IP_MULTICAST_IF takes an IPv4 address in network
// order.
#pragma once

#include <win/winsock2.h>

inline constexpr int IP_TOS = 3;
inline constexpr int IP_TTL = 4;
inline constexpr int IP_MULTICAST_IF = 9;
inline constexpr int IP_MULTICAST_TTL = 10;
inline constexpr int IP_MULTICAST_LOOP = 11;
inline constexpr int IP_ADD_MEMBERSHIP = 12;
inline constexpr int IP_DROP_MEMBERSHIP = 13;

// Group and local interface for IP_ADD_MEMBERSHIP and IP_DROP_MEMBERSHIP.
struct ip_mreq {
    in_addr imr_multiaddr;
    in_addr imr_interface;
};
using IP_MREQ = ip_mreq;
