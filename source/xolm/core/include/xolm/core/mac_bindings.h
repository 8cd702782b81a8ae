// The two tables of MAC bindings, each unit's reported Ethernet address and its node: one keyed by MAC
// address, one by node key. The equipment manager's binding operations keep them consistent with each
// other; every use of either holds the MAC-binding lock, which is taken after the model lock when both
// are held.
#pragma once

#include <xolm/core/global_event.h>
#include <xolm/core/node_key.h>

#include <win/synch.h>

#include <cstddef>
#include <unordered_map>

namespace tarnwick::mac_bindings {

// Bytes 0-3 as a little-endian word, XOR bytes 4-5 as a little-endian half-word times 0x10001.
struct mac_hash {
    std::size_t operator()(const mac_address& mac) const noexcept;
};

// The unit type character XOR the address. The table keys by the whole node key.
struct node_key_hash {
    std::size_t operator()(node_key key) const noexcept;
};

using by_mac_table = std::unordered_map<mac_address, node_key, mac_hash>;
using by_node_table = std::unordered_map<node_key, mac_address, node_key_hash>;

// The module's tables, empty until the first binding; only under the MAC-binding lock. A look-up that
// inserts (operator[]) adds a value of zero bytes.
by_mac_table& by_mac() noexcept;
by_node_table& by_node() noexcept;

CRITICAL_SECTION& lock() noexcept;

// Holds the MAC-binding lock for its lifetime.
class guard {
public:
    guard() noexcept { EnterCriticalSection(&lock()); }
    ~guard() { LeaveCriticalSection(&lock()); }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
};

// A key that names no node: its address or its unit type is 0.
constexpr bool is_empty(node_key key) noexcept {
    return key.address == 0 || key.type == 0;
}

} // namespace tarnwick::mac_bindings
