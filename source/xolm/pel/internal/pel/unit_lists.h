// The manager's MOKA and RT3180 unit lists. A list holds one reference on each unit, in declaration order;
// a unit is found by its IPv4 address, and an RT3180 unit's devices by their device addresses. The unit
// objects themselves are made by a unit_factory, which the unit objects' code installs on the manager.
// Every list is read and changed only under the module-wide lock.
#pragma once

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/node_key.h>
#include <xolm/unit/buffer_pool.h>

#include <win/error.h>
#include <win/unknwn.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct IIpNode;
struct MOKA_DATA;
struct RT3180_DATA;

namespace pel {

// A device of an RT3180 unit (its modulator or demodulator) and its device address.
struct unit_device {
    IUnknown* object = nullptr;
    std::uint32_t address = 0;
};

// What the lists ask of a unit object. Its COM identity carries the references.
class declared_unit {
public:
    virtual IUnknown* identity() noexcept = 0;
    // Host order.
    virtual std::uint32_t address() const noexcept = 0;
    virtual tarnwick::node_key key() const noexcept = 0;
    // The id of the network that lists the unit; 0 for none.
    virtual std::uint32_t listed_network() const noexcept { return 0; }
    // Null without an IP node.
    virtual IIpNode* ip_node() noexcept = 0;
    // The RT3180 unit's devices; no object when it has none.
    virtual unit_device modulator() noexcept { return {}; }
    virtual unit_device demodulator() noexcept { return {}; }
    // The unit's first datagram, when it declared itself.
    virtual void receive(tarnwick::datagram_buffer& datagram) = 0;
    // Leaving the manager: deletes its registry key, stops its timers, removes its datagram handler, lets
    // its devices go of their switching side and clears the names.
    virtual void withdraw() noexcept = 0;

protected:
    ~declared_unit() = default;
};

class unit_factory {
public:
    virtual ~unit_factory() = default;
    // A new unit with one reference for the caller: given the record's data, its datagram handler
    // registered and saved in the registry. Errors of the error hierarchy.
    virtual declared_unit* create_moka(const MOKA_DATA& data) = 0;
    virtual declared_unit* create_rt3180(const RT3180_DATA& data) = 0;
};

// The network scan's request and the handling of its replies, which the unit objects' code installs.
class network_scan {
public:
    virtual ~network_scan() = default;
    // Writes the scan request into the datagram.
    virtual void write_request(tarnwick::mcm::datagram& request) = 0;
    // One reply (sender in host order): copied and queued for processing, never handled on the caller.
    virtual void reply(std::uint32_t sender, std::span<const std::uint8_t> bytes) = 0;
    // The sendings of the request, and how long replies are taken after each.
    virtual int cycles() const { return 5; }
    virtual std::chrono::milliseconds listen() const { return std::chrono::milliseconds(5000); }
};

class unit_list {
public:
    unit_list() = default;
    unit_list(const unit_list&) = delete;
    unit_list& operator=(const unit_list&) = delete;
    ~unit_list() { clear(); }

    // The first unit of the address, or null.
    declared_unit* find(std::uint32_t address) const noexcept;
    // The found unit's QueryInterface, or E_FAIL when no unit has the address.
    HRESULT query(std::uint32_t address, REFIID riid, void** ppv) const;
    // Takes the caller's reference.
    void append(declared_unit* unit);
    // Withdraws the unit, takes it out (the others keep their order) and releases the list's reference.
    // Nothing when the unit is not in the list.
    void remove(declared_unit* unit) noexcept;
    // Releases every unit, withdrawing none.
    void clear() noexcept;

    std::size_t size() const noexcept { return m_units.size(); }
    const std::vector<declared_unit*>& units() const noexcept { return m_units; }

private:
    std::vector<declared_unit*> m_units;
};

// E_FAIL, out untouched, when neither device of the unit has the device address; else the device's
// QueryInterface (the modulator first).
HRESULT query_unit_device(declared_unit& unit, std::uint32_t device_address, REFIID riid, void** ppv);

} // namespace pel
