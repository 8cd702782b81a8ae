#include <xolm/unit/datagram_writer.h>

#include <xolm/unit/errors.h>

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

block_writer::block_writer(datagram_writer& parent, std::uint8_t command) : m_parent(parent) {
    // An 8-bit count cannot tell a 256th block; refuse it rather than wrap to 0.
    if (*parent.m_count == 0xFF)
        throw buffer_overflow();
    std::uint8_t* header = parent.reserve(3);
    ++*parent.m_count;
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

} // namespace tarnwick::mcm
