// A free UDP base port for tests that run unitsim units on addresses of the process's own loopback block.
#pragma once

#include <xolm/unit/udp_socket.h>

#include <foundation/error.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace xolm_test {

// A base port whose neighbour +2 is free on each unit address (the simulator binds it there) and whose
// neighbour +3 (the simulator's multicast group) is free on every address. The unit addresses are of this
// process's block, so no other program can take the +2 port on them before the simulator binds it. With
// receiver, the base port itself is free on every address too, for the unsolicited receiver, which binds
// it on every address: that one port another program may still take before the receiver binds it.
enum class base_port_use { none, receiver };
inline std::uint16_t free_base_port(std::initializer_list<std::uint32_t> unit_addresses,
                                    base_port_use use = base_port_use::none) {
    using tarnwick::mcm::ipv4_address;
    for (;;) {
        // The system chooses the +2 port on the first unit address; the others are tried while it is held.
        std::vector<std::unique_ptr<tarnwick::mcm::udp_socket>> held;
        held.push_back(std::make_unique<tarnwick::mcm::udp_socket>());
        held.back()->open();
        held.back()->bind(ipv4_address(*unit_addresses.begin(), 0));
        const std::uint16_t command_port = ntohs(held.back()->local_address().sin_port);
        if (command_port < 3 || command_port > 0xFFFE)
            continue;
        const auto base = static_cast<std::uint16_t>(command_port - 2);
        try {
            for (auto address = unit_addresses.begin() + 1; address != unit_addresses.end(); ++address) {
                held.push_back(std::make_unique<tarnwick::mcm::udp_socket>());
                held.back()->open();
                held.back()->bind(ipv4_address(*address, command_port));
            }
            tarnwick::mcm::udp_socket group;
            group.open();
            group.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(base + 3)));
            if (use == base_port_use::receiver) {
                tarnwick::mcm::udp_socket receiver;
                receiver.open();
                receiver.bind(ipv4_address(INADDR_ANY, base));
            }
        } catch (const error&) {
            continue;
        }
        return base;
    }
}

} // namespace xolm_test
