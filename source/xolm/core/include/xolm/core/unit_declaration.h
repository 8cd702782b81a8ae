// The self-declaration of RT3180 and MOKA units: an 'I' datagram (0x00 'I', then a big-endian u16 code, a
// header byte, an item count and items of [type][length][value]) from a unit the server does not know yet.
// Item 1 holds the unit's address and subnet mask, item 3 its network id; other items are skipped. Every
// item is checked against the datagram before it is read.
#pragma once

#include <xolm/core/datagram_buffer.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick {

inline constexpr std::uint16_t rt3180_unit_code = 58;
inline constexpr std::uint16_t moka_unit_code = 128;

struct unit_declaration {
    std::uint16_t code = 0;
    std::uint32_t address = 0; // host order
    std::uint32_t subnet_mask = 0;
    std::uint16_t network_id = 0;
    std::u16string name; // the address as a dotted quad
};

// The declaration of a whole 'I' datagram, or none when it is no 'I' datagram or lacks item 1 or item 3.
// io::underflow when the header, an item or a value of items 1 and 3 is cut short.
std::optional<unit_declaration> read_unit_declaration(std::span<const std::uint8_t> datagram);

// The manager's handler of an 'I' datagram that reached the global receivers: an RT3180 or MOKA unit of a
// configured network is declared through the manager's declare_unit, which creates the unit and hands it
// the datagram; other datagrams are ignored. io::underflow as the read; the manager's errors pass.
void on_unit_report(datagram_buffer& datagram);

} // namespace tarnwick
