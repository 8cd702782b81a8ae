// Loopback addresses of a test's own. Test programs run many at once (ctest runs every case as a process
// of its own, and two suites may run on one machine), so a test that binds a socket takes its address from
// here instead of writing one down: the block of 254 host addresses 127.B.C.1 to 127.B.C.254 that it gets
// is held by no other running process until this one ends. Linux answers on every 127/8 address, so the
// addresses need no set-up. The blocks lie in 127.128.0.0/9, which no test writes down.
#pragma once

#include <cstdint>
#include <string>

namespace krx::testing {

class loopback_block {
public:
    // The text of host address 1 to 254 of the block, "127.B.C.host"; throws for any other host.
    std::string address(int host) const;
    // 127.B.C.0 in host byte order, for code that adds a host number itself.
    unsigned network() const { return m_network; }

private:
    friend const loopback_block& own_loopback_block();
    explicit loopback_block(unsigned network) : m_network(network) {}
    unsigned m_network;
};

// This process's block, claimed on the first call and held until the process ends.
const loopback_block& own_loopback_block();

// Shorthand for own_loopback_block().address(host).
std::string loopback_address(int host);

// A UDP port that no socket on any address holds and no other running test process was given, below the
// range the system hands to sockets bound to port 0, so that no socket another program makes meanwhile can
// take it before the test binds it on its own addresses. A process never gets the same port twice; throws
// when none is found.
std::uint16_t free_udp_port();

// A UDP port of this process's network namespace, as /proc/net/udp shows it: whether a socket is bound to
// it, and one on every address (0.0.0.0); the bytes waiting in the last one the table lists and the
// datagrams it dropped for want of room.
struct udp_port {
    bool bound = false;
    bool on_every_address = false;
    unsigned long waiting = 0;
    unsigned long drops = 0;
};
udp_port udp_port_state(unsigned port);

} // namespace krx::testing
