// What a unit tells about itself in an identity datagram ('I'), read and checked before the node applies
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::node {

// The 32-byte home state block and the byte after it, as the unit reports them.
inline constexpr std::size_t home_state_size = 33;

struct identity {
    std::uint8_t unit_type = 0;
    std::uint32_t address = 0;
    std::uint8_t network_id = 0;
    // The values of the address item (address, subnet mask), the network item and the home state item
    // (empty without one).
    std::span<const std::uint8_t> address_item;
    std::span<const std::uint8_t> network_item;
    std::span<const std::uint8_t> home_state;

    // The identity of a payload (the datagram after its two header bytes), or none (traced) when an item
    // runs past the end, an address, network or home state item is too short, or one of the items 0, 1, 2
    // and 3 is missing.
    static std::optional<identity> read(std::span<const std::uint8_t> payload) noexcept;
};

} // namespace tarnwick::node
