/*
 * Reads the host name and the network interfaces from the system into plain values. The interface
 * list is built in two steps: the getifaddrs entries are merged by name, then each record gets its
 * index and the result is sorted by it. When gethostname or getifaddrs fails, the errno is
 * returned and the output stays untouched.
 */
#include "posix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krx::platform::posix {

int host_name(std::string& out) {
    // gethostname may fill its buffer without a terminator; it is told of 256 bytes, so the zeroed
    // 257th still ends the string.
    char name[256 + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return errno;
    out = name;
    return 0;
}

int list_interfaces(std::vector<interface_info>& out) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return errno;
    // getifaddrs gives a separate entry for each address: an interface with one packet and two
    // IPv4 entries becomes a single record here, with two address pairs.
    std::map<std::string, interface_info> by_name;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
            continue;
        interface_info& info = by_name[a->ifa_name];
        info.name = a->ifa_name;
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            std::uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            std::uint32_t mask =
                a->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr : 0;
            info.addresses.emplace_back(address, mask);
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            info.ethernet = ll->sll_hatype == ARPHRD_ETHER;
            std::size_t n = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
            info.hardware_address.assign(ll->sll_addr, ll->sll_addr + n);
        }
    }
    ::freeifaddrs(list);
    out.clear();
    for (auto& [name, info] : by_name) {
        info.index = ::if_nametoindex(name.c_str());
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(),
              [](const interface_info& a, const interface_info& b) { return a.index < b.index; });
    return 0;
}

} // namespace krx::platform::posix
