// Reader of the items of an 'I' datagram: after the two header bytes a 16-bit big-endian content code, a
// header byte and an item count, then items of [type][length][value]. A length byte with its top bit set
// takes its low 7 bits as the high byte and the next byte as the low byte of the length. Every read is
// checked against the datagram: io::underflow (requested, available) when the bytes are not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::mcm {

struct identity_item {
    std::uint8_t type = 0;
    std::span<const std::uint8_t> value;
};

class item_reader {
public:
    // Reads the item header from the datagram's payload (the bytes after its two header bytes).
    explicit item_reader(std::span<const std::uint8_t> payload);

    // Reads the next item and moves past it. The caller counts the items down itself.
    identity_item next();

    std::uint16_t code() const noexcept { return m_code; }
    std::uint8_t header_byte() const noexcept { return m_header_byte; }
    std::uint8_t item_count() const noexcept { return m_item_count; }

private:
    std::span<const std::uint8_t> take(std::size_t count);

    std::span<const std::uint8_t> m_rest;
    std::uint16_t m_code = 0;
    std::uint8_t m_header_byte = 0;
    std::uint8_t m_item_count = 0;
};

} // namespace tarnwick::mcm
