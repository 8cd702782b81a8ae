// The manager's settings in the module's registry key: the process-wide values of settings.h, the network
// list (NetworkConfigs) and the heartbeat trio that the manager holds. Numbers are REG_DWORD, addresses
// dotted quads and the heartbeat values decimal text, both REG_SZ. Failures are the registry errors of
// registry_values.h and end the read or write at that value.
#pragma once

#include <xolm/core/node_key.h>
#include <xolm/core/registry_values.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::settings {

struct heartbeat_settings {
    std::uint32_t interval = 2500; // milliseconds between heartbeats a unit is told to send
    std::uint32_t timeout = 10250; // milliseconds without one after which a node is lost
    std::uint32_t debounce = 10;   // faulty heartbeats in a row that make a node faulted
};

// Reads every setting, a missing value as its default: the numbers, the addresses, then the network list
// (an empty list without NetworkConfigs), then completes a LocalAddress of 0 from the first adapter that
// has an address. Runs under the model lock; the first failing value ends the read and leaves the later
// settings as they were. The network list is read as far as it parses (read_networks).
void read(const registry::key& from);
// Writes every setting but the heartbeat trio, in the order of the read, then NetworkConfigs.
void write(registry::key& to);

heartbeat_settings read_heartbeat(const registry::key& from);
// HeartbeatDebounce, HeartbeatInterval, HeartbeatTimeout, in this order.
void write_heartbeat(registry::key& to, const heartbeat_settings& values);

// Reads the text "1:M&C, 2:M" pair by pair: each pair is appended to the configured networks, and its
// transponder created with its mode. A text that stops parsing, or an id whose transponder exists already,
// ends the list there silently (the pair of a repeated id stays in the list). Under the model lock.
void read_networks(std::u16string_view text);
// The text of the list; io::overflow when it passes 259 characters.
std::u16string format_networks(const std::vector<network_entry>& networks);

// The address of the first adapter whose current IPv4 address is not 0.0.0.0, or 0 when the adapters
// cannot be listed into 2,048 bytes or none has an address.
std::uint32_t first_adapter_address() noexcept;

} // namespace tarnwick::settings
