// Reception of SNMP v1 and v2c traps on a UDP port: one thread receives and parses every datagram and hands
// each trap, in one form for both versions, to the owner's callback on that thread.
//
//     trap_listener traps;
//     if (!traps.open(162, [&](const notification& n) { queue(n); }))
//         trace(traps.error());
//     ...
//     traps.close(); // returns once the thread has ended
#pragma once

#include <krx/snmp/binding.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krx::snmp {

// A received trap. A v2c trap's enterprise, generic and specific numbers are those of the v1 form (the
// standard mapping between the versions), and its bindings leave out the leading sysUpTime.0 and
// snmpTrapOID.0, so both versions carry the same bindings.
struct notification {
    int version = 1;          // 1 or 2 (v2c)
    std::uint32_t sender = 0; // IPv4 of the sending host, host order
    std::uint16_t sender_port = 0;
    std::string community;
    oid enterprise;
    oid trap; // the trap identifier (a v2c trap's snmpTrapOID.0)
    long generic = 6;
    long specific = 0;
    std::vector<binding> bindings;
};

// The v1 form of a v2c trap identifier: enterprise, generic and specific numbers. snmpTrapEnterprise.0's
// value, when the trap has one, is the enterprise of the six standard traps.
void map_v2_trap(const oid& trap, const oid* trap_enterprise, notification& into);

class trap_listener {
public:
    using callback = std::function<void(const notification&)>;

    trap_listener();
    // Closes.
    ~trap_listener();
    trap_listener(const trap_listener&) = delete;
    trap_listener& operator=(const trap_listener&) = delete;

    // Binds the port on every IPv4 address (0: any free port) and starts the thread. False, with error()
    // telling why, when the port cannot be bound; nothing runs then. `first`, when given, runs on the thread
    // before it takes a trap (traps that come meanwhile wait in the socket), so that the opener does not
    // wait for that part of the opening; it must not throw.
    bool open(std::uint16_t port, callback deliver, std::function<void()> first = {});
    // Ends the thread and closes the port; returns once no callback runs.
    void close();
    // Tells the thread to end and returns at once, so that its end overlaps the caller's other work: the
    // thread takes no further trap (one it is handing over goes on) and closes the port as it ends. The
    // close() that follows waits for it.
    void begin_close();

    std::uint16_t port() const;
    const std::string& error() const;

private:
    struct engine;
    std::unique_ptr<engine> m_engine;
};

} // namespace krx::snmp
