// What the equipment model asks of the equipment manager (the COM layer above it). The manager installs
// itself with set_manager while it lives; tests install one that records the calls. Every method has a
// default that does nothing, for a manager that has no part in that call.
#pragma once

#include <xolm/core/node_key.h>

#include <array>
#include <cstdint>
#include <string>

namespace tarnwick {

class manager {
public:
    virtual ~manager() = default;

    // A unit answered the identity query. Under the model lock: find the node by key, creating it with the
    // network id when absent, then set its subnet mask when mask is not 0.
    virtual void declare_identified_node(node_key /*node*/, std::uint8_t /*network_id*/,
                                         std::uint32_t /*mask*/) {}
    // Bind the unit's MAC address, in the byte order of the binding tables, to its node.
    virtual void bind_mac_address(const std::array<std::uint8_t, 6>& /*mac*/, node_key /*node*/) {}
    // The unit's site information: under the model lock, set the node's name, its two version fields and
    // its network. The node must exist.
    virtual void update_node_identity(node_key /*node*/, const std::u16string& /*name*/,
                                      std::uint8_t /*version_1*/, std::uint8_t /*version_2*/,
                                      std::uint8_t /*network_id*/) {}

    // The port of unsolicited unit datagrams changed: restart their receiver on it.
    virtual void restart_receiver(std::uint16_t /*base_port*/) {}

    // Milliseconds between a unit's heartbeat reports.
    virtual std::uint32_t heartbeat_interval() const { return 2500; }
    // Milliseconds without a heartbeat report after which a node counts as lost.
    virtual std::uint32_t heartbeat_timeout() const { return 10250; }
    // Faulty reports in a row that make a node faulted.
    virtual std::uint32_t heartbeat_debounce() const { return 10; }

    // A node came online or went offline: read its configuration from the unit. The answer tells whether
    // the read was started.
    virtual bool read_configuration(node_key /*node*/, bool /*read_16*/, bool /*notify*/, bool /*hold*/) {
        return false;
    }

protected:
    manager() = default;
    manager(const manager&) = default;
    manager& operator=(const manager&) = default;
};

// The installed manager, or null. Not counted: the manager clears it before it goes away.
manager* current_manager() noexcept;
void set_manager(manager* installed) noexcept;

} // namespace tarnwick
