// Linux calls only: the platform's socket header cannot stand beside the system's.
#include "own_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace xolm_test {

namespace {

sockaddr ipv4(std::uint32_t address) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    sockaddr out{};
    std::memcpy(&out, &in, sizeof in);
    return out;
}

// The route of the multicast groups, 224.0.0.0/4, over the loopback interface.
bool add_multicast_route() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    rtentry route{};
    route.rt_dst = ipv4(0xE0000000);
    route.rt_genmask = ipv4(0xF0000000);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    const bool added = ::ioctl(s, SIOCADDRT, &route) == 0 || errno == EEXIST;
    ::close(s);
    return added;
}

} // namespace

bool enter_own_network() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    // The kernel's own choice of a port stays below the fixed ports of the units and the server (49152
    // and up), so that a socket bound to any port cannot take one a unit simulator binds after it.
    std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "32768 49151\n";
    return up;
}

bool in_own_network(bool multicast_route) {
    static const bool entered = enter_own_network();
    if (!entered || !multicast_route)
        return entered;
    static const bool routed = add_multicast_route();
    return routed;
}

} // namespace xolm_test
