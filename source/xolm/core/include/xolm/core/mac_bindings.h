// The MAC bindings, each unit's reported Ethernet address and its node: one table keyed by MAC address, one
// by node key, kept consistent by the operations below, which also keep the registry sub-key MacBindings
// (value name the MAC text 0F0E0D-0C0B0A, data the node text qx410l-10.1.2.3) and announce each change as
// global_mac_binding_changed. Every use of either table holds the MAC-binding lock, which is taken after
// the model lock when both are held.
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

// Binds the MAC to the node: the node's former MAC and the MAC's former node lose their binding. Each change
// is announced (a MAC that lost its node with an all-zero key); the pair's registry value is written even
// when nothing changed, the former MAC's deleted. Registry failures throw krx::registry::_key::_error.
void update(const mac_address& mac, node_key key);
// update for a key that names a node, unbind_mac otherwise.
void bind_or_unbind(const mac_address& mac, node_key key);
// Remove a binding, announcing it and deleting its registry value; nothing when there is none.
void unbind_mac(const mac_address& mac);
void unbind_node(node_key key);
// The node bound to the MAC, an all-zero key when none is.
node_key lookup(const mac_address& mac);
// Binds as update does, without announcement or registry write (a restore or a load).
void restore(const mac_address& mac, node_key key);
// Empties both tables, with no announcement and no registry change.
void clear() noexcept;

// Replaces the values of MacBindings by the current bindings.
void save();
// Binds every value of MacBindings as restore does. Stops at the first value that is not REG_SZ (the
// registry error) or does not read as MAC and node text (the text reader's error); those before it stay.
void load();

} // namespace tarnwick::mac_bindings
