// A free UDP base port for tests that run unitsim units on loopback addresses.
#pragma once

#include <xolm/unit/udp_socket.h>

#include <foundation/error.h>

#include <cstdint>

namespace xolm_test {

// A free UDP port on every address whose neighbours +2 and +3 (the simulator's) were free too.
inline std::uint16_t free_base_port() {
    using tarnwick::mcm::ipv4_address;
    for (;;) {
        tarnwick::mcm::udp_socket probe;
        probe.open();
        probe.bind(ipv4_address(INADDR_ANY, 0));
        const std::uint16_t port = ntohs(probe.local_address().sin_port);
        if (port > 0xFFFF - 3)
            continue;
        try {
            tarnwick::mcm::udp_socket second;
            second.open();
            second.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 2)));
            tarnwick::mcm::udp_socket third;
            third.open();
            third.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 3)));
        } catch (const error&) {
            continue;
        }
        return port;
    }
}

} // namespace xolm_test
