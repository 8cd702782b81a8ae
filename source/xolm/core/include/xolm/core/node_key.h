// The node key, a unit type code and the unit's IPv4 address, and the one-line texts of the model: node
// keys (qx410l-10.1.2.3) and network configuration entries (1:M&C).
#pragma once

#include <foundation/io/text/stream.h>
#include <foundation/io/text/write_range.h>

#include <cstdint>

namespace tarnwick {

// Passed by value; stored bytes are the type, then the address (written field by field where stored).
struct node_key {
    std::uint8_t type = 0;
    std::uint32_t address = 0; // most significant byte first in the dotted form

    friend constexpr bool operator==(const node_key&, const node_key&) noexcept = default;
};

// The unit type label, '-', the dotted address. Errors: the label's io::expected_type,
// io::expected_value<char>('-'), and those of the dotted-quad reader.
node_key read_node_key(io::text::input& in);
// The unit type label (or "(invalid)"), "-", the dotted address; cut when the buffer is full.
void write_node_key(io::text::write_range& out, node_key key) noexcept;

struct network_entry {
    std::uint8_t id = 0;
    std::uint8_t mode = 0;

    friend constexpr bool operator==(const network_entry&, const network_entry&) noexcept = default;
};

// A decimal byte, ':', a mode label.
network_entry read_network_entry(io::text::input& in);
void write_network_entry(io::text::write_range& out, network_entry entry) noexcept;

// Four decimal bytes from the most significant, joined by '.'.
void write_dotted_quad(io::text::write_range& out, std::uint32_t address) noexcept;

} // namespace tarnwick
