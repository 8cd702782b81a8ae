// Linux calls only: the platform's socket header cannot stand beside the system's.
#include "own_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace xolm_test {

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

} // namespace xolm_test
