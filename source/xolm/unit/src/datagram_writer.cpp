#include <xolm/unit/datagram_writer.h>

#include <xolm/unit/errors.h>

#include <cstring>

namespace tarnwick::mcm {

datagram_writer::datagram_writer(datagram& target, std::uint8_t letter)
    : m_datagram(target), m_position(target.begin), m_count(nullptr) {
    write_u8(0x00);
    write_u8(letter);
    m_count = reserve(1);
    *m_count = 0;
}

void datagram_writer::finish() {
    if (m_position > m_datagram.limit)
        throw buffer_overflow();
    m_datagram.end = m_position;
}

std::uint8_t* datagram_writer::reserve(std::size_t count) {
    if (count > static_cast<std::size_t>(m_datagram.limit - m_position))
        throw buffer_overflow();
    std::uint8_t* at = m_position;
    m_position += count;
    return at;
}

void datagram_writer::write_u8(std::uint8_t value) {
    *reserve(1) = value;
}

void datagram_writer::write_u16(std::uint16_t value) {
    store_u16(reserve(2), value);
}

void datagram_writer::write_u32(std::uint32_t value) {
    store_u32(reserve(4), value);
}

void datagram_writer::write_u16_as_stored(std::uint16_t value) {
    std::memcpy(reserve(2), &value, 2);
}

void datagram_writer::write_u32_as_stored(std::uint32_t value) {
    std::memcpy(reserve(4), &value, 4);
}

void datagram_writer::count_item() {
    // An 8-bit count cannot tell a 256th item; refuse it rather than wrap to 0.
    if (*m_count == 0xFF)
        throw buffer_overflow();
    ++*m_count;
}

block_writer::block_writer(record_writer& parent, std::uint8_t command)
    : block_writer(parent.m_parent, command) {}

block_writer::block_writer(datagram_writer& parent, std::uint8_t command) : m_parent(parent) {
    if (*parent.m_count == 0xFF)
        throw buffer_overflow();
    std::uint8_t* header = parent.reserve(3);
    parent.count_item();
    header[0] = command;
    m_length = header + 1;
    m_payload = parent.position();
}

void block_writer::close() noexcept {
    if (!m_length)
        return;
    store_u16(m_length, static_cast<std::uint16_t>(m_parent.position() - m_payload));
    m_length = nullptr;
}

record_writer::record_writer(datagram_writer& parent, std::uint32_t address)
    : record_writer(parent, std::span<const std::uint32_t>(&address, 1)) {}

record_writer::record_writer(datagram_writer& parent, std::span<const std::uint32_t> addresses)
    : m_parent(parent) {
    if (addresses.size() > 0xFF || *parent.m_count == 0xFF)
        throw buffer_overflow();
    std::uint8_t* head = parent.reserve(1 + 4 * addresses.size() + 3);
    parent.count_item();
    *head++ = static_cast<std::uint8_t>(addresses.size());
    for (const std::uint32_t address : addresses) {
        store_u32(head, address);
        head += 4;
    }
    m_length = head;
    head[2] = 0;
    m_outer_count = parent.m_count;
    parent.m_count = head + 2;
}

void record_writer::close() noexcept {
    if (!m_length)
        return;
    store_u16(m_length, static_cast<std::uint16_t>(m_parent.position() - (m_length + 2)));
    m_parent.m_count = m_outer_count;
    m_length = nullptr;
}

} // namespace tarnwick::mcm
