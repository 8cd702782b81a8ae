// The driver's trap reception: traps of any sender arrive on the trap port; those of the configured
// community (every community while none is set) are handed to the thread pool, one work item per trap
// counted as the module's pending work; a trap whose enterprise is exactly the QX520 family's (enterprise.21)
// goes to the unit whose address sent it, outside the module lock.
#pragma once

#include "snmp_unit.h"

#include <krx/com/ptr.h>
#include <krx/snmp/trap_listener.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mibdevice {

inline constexpr std::uint16_t standard_trap_port = 162;

class trap_reception {
public:
    // The unit that has an address, with a reference, or null; it takes the module lock itself.
    using unit_finder = std::function<krx::com::com_ptr<cppISnmpUnit>(std::uint32_t sender)>;

    // enterprise: the only enterprise whose traps reach a unit.
    trap_reception(krx::snmp::oid enterprise, unit_finder find);

    // The community traps must carry; none lets every community through.
    using community_reader = std::function<std::optional<std::string>()>;

    // Opens reception; a port that cannot be bound is traced and the driver goes on without traps. With a
    // community, traps of any other are dropped with a trace. `read` runs on the reception's thread before
    // its first trap, not on the opener's.
    void open(std::uint16_t port, community_reader read);
    void open(std::uint16_t port, std::optional<std::string> community);
    // Closes reception and ends its thread; trap work items already queued still run.
    void close();
    // Takes no further trap and lets the thread end meanwhile; the close() that follows waits for it.
    void begin_close();

    // The port listened on, 0 while closed.
    std::uint16_t port() const { return m_listener.port(); }

private:
    struct context {
        krx::snmp::oid enterprise;
        unit_finder find;
    };

    void received(const krx::snmp::notification& trap);

    std::shared_ptr<const context> m_context;
    std::optional<std::string> m_community;
    bool m_community_lost = false;
    krx::snmp::trap_listener m_listener;
};

// TrapCommunity (REG_SZ) of the module key, when it is set and not empty.
std::optional<std::string> read_trap_community();

} // namespace mibdevice
