// What the equipment model asks of the equipment manager (the COM layer above it). The manager installs
// itself with set_manager while it lives; tests install one that records the calls. Every method has a
// default that does nothing, for a manager that has no part in that call.
#pragma once

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/node_key.h>
#include <xolm/core/unit_declaration.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A demodulator given to an owner: the display name of the owner's moniker (empty without an owner), the
// allocation state, the device (node key, device type, device number).
struct demodulator_allocation {
    std::u16string owner;
    std::uint32_t state = 0;
    node_key node;
    std::uint8_t device_type = 0;
    std::uint32_t device_number = 0;
};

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

    // Start the registration of the node again: it joins the multicast registration of its network in
    // mode M&C, or registers by unicast on a work item of its own. Under the model lock; starts and returns.
    virtual void start_registration(node_key /*node*/) {}

    // A unit's switch request (the 'B' datagram after its two header bytes) from an online node: forward it
    // to the in-band switching service on a task of its own (counted as a live event while it lives) and
    // return at once. By default the relay of asr_task.h.
    virtual void relay_switch_request(std::span<const std::uint8_t> request, std::uint32_t address,
                                      std::uint16_t port);

    // An RT3180 or MOKA unit of a configured network declared itself: create it (its name, network, address
    // and mask from the declaration) and hand it the datagram as its first report. Errors of the creation
    // (an address in use) end the handling of the datagram.
    virtual void declare_unit(const unit_declaration& /*unit*/, datagram_buffer& /*datagram*/) {}

    // The module save's steps of the manager, inside its registry transaction: its settings, the MAC
    // bindings, the demodulator allocations.
    virtual void save_settings() {}
    virtual void save_mac_bindings() {}
    virtual void save_allocations() {}

    // The demodulator allocations for the backup; the restored ones.
    virtual std::vector<demodulator_allocation> allocations() const { return {}; }
    virtual void restore_allocations(std::vector<demodulator_allocation> /*restored*/) {}

    // A device's status record sent to its unit (leaves the caller's thread waiting on the network).
    virtual void write_device_record(node_key /*node*/, std::string_view /*path*/,
                                     std::span<const std::uint8_t> /*record*/) {}
    // The same for the device at device_number of the node, whose slot is the address byte of a QX404 or
    // QX402 unit's groups; by default write_device_record.
    virtual void write_device_parameters(node_key node, std::uint32_t /*device_number*/,
                                         std::string_view path, std::span<const std::uint8_t> record) {
        write_device_record(node, path, record);
    }
    // Polls the unit of the node for its status.
    virtual void poll(node_key /*node*/) {}

    // The demodulator allocation store: reservations by requester, and the order in which free
    // demodulators are chosen (by default the candidates' order).
    virtual bool reserved_for(node_key /*node*/, std::uint8_t /*device_type*/,
                              std::uint32_t /*device_number*/, std::u16string_view /*requester*/) const {
        return false;
    }
    virtual bool reserved(node_key /*node*/, std::uint8_t /*device_type*/,
                          std::uint32_t /*device_number*/) const {
        return false;
    }
    virtual void reserve(node_key /*node*/, std::uint8_t /*device_type*/, std::uint32_t /*device_number*/,
                         std::u16string_view /*requester*/) {}

protected:
    manager() = default;
    manager(const manager&) = default;
    manager& operator=(const manager&) = default;
};

// The installed manager, or null. Not counted: the manager clears it before it goes away.
manager* current_manager() noexcept;
void set_manager(manager* installed) noexcept;

} // namespace tarnwick
