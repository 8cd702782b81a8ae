// What the equipment model asks of the equipment manager (the COM layer above it). The manager installs
// itself with set_manager while it lives; tests install one that records the calls. Every method has a
// default that does nothing, for a manager that has no part in that call.
#pragma once

#include <xolm/core/node_key.h>

#include <cstdint>
#include <span>

namespace tarnwick {

class manager {
public:
    virtual ~manager() = default;

    // The port of unsolicited unit datagrams changed: restart their receiver on it.
    virtual void restart_receiver(std::uint16_t /*base_port*/) {}

    // Milliseconds without a heartbeat report after which a node counts as lost.
    virtual std::uint32_t heartbeat_timeout() const { return 10250; }
    // Faulty reports in a row that make a node faulted.
    virtual std::uint32_t heartbeat_debounce() const { return 10; }

    // A node came online or went offline: read its configuration from the unit. The answer tells whether
    // the read was started.
    virtual bool read_configuration(node_key /*node*/, bool /*read_16*/, bool /*notify*/, bool /*hold*/) {
        return false;
    }

    // A unit's switch request (the 'B' datagram after its two header bytes) from an online node: forward it
    // to the in-band switching service on a task of its own (counted as a live event while it lives) and
    // return at once.
    virtual void relay_switch_request(std::span<const std::uint8_t> /*request*/, std::uint32_t /*address*/,
                                      std::uint16_t /*port*/) {}

protected:
    manager() = default;
    manager(const manager&) = default;
    manager& operator=(const manager&) = default;
};

// The installed manager, or null. Not counted: the manager clears it before it goes away.
manager* current_manager() noexcept;
void set_manager(manager* installed) noexcept;

} // namespace tarnwick
