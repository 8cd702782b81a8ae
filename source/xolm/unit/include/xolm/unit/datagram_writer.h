// Writers of unit command datagrams: a header of 0x00, the type letter and a block count, then blocks of
// [command id][16-bit big-endian payload length][payload]. Every step throws buffer_overflow instead of
// writing past the datagram's limit.
//
//     tarnwick::mcm::datagram_writer w(d, 'C');
//     {
//         tarnwick::mcm::block_writer b(w, 35);
//         b.write_u32(0x03060700);
//     }
//     w.finish();
#pragma once

#include <xolm/unit/buffer_pool.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::mcm {

inline constexpr std::uint8_t unicast_request = 'C';

class datagram_writer {
public:
    // Writes 0x00, the letter and a block count of 0 from the datagram's begin. The datagram's end is left
    // alone until finish.
    datagram_writer(datagram& target, std::uint8_t letter);
    datagram_writer(const datagram_writer&) = delete;
    datagram_writer& operator=(const datagram_writer&) = delete;

    // Ends the datagram at the write position.
    void finish();

    void write_u8(std::uint8_t value);
    // Big-endian.
    void write_u16(std::uint16_t value);
    void write_u32(std::uint32_t value);
    // Reserves count bytes and returns their place, for a value written later.
    std::uint8_t* reserve(std::size_t count);

    std::uint8_t* position() const noexcept { return m_position; }

private:
    friend class block_writer;

    datagram& m_datagram;
    std::uint8_t* m_position;
    std::uint8_t* m_count;
};

// One command block of a datagram. Opening it counts it in the datagram's header and reserves its length;
// closing it (or its end of scope, also while an exception passes) writes the payload length.
class block_writer {
public:
    // Throws buffer_overflow when the datagram has no room for the block's header or already counts 255
    // blocks.
    block_writer(datagram_writer& parent, std::uint8_t command);
    ~block_writer() { close(); }
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    void write_u8(std::uint8_t value) { m_parent.write_u8(value); }
    void write_u16(std::uint16_t value) { m_parent.write_u16(value); }
    void write_u32(std::uint32_t value) { m_parent.write_u32(value); }
    std::uint8_t* reserve(std::size_t count) { return m_parent.reserve(count); }

    // Writes the payload length; nothing more once closed.
    void close() noexcept;

private:
    datagram_writer& m_parent;
    std::uint8_t* m_length = nullptr;
    std::uint8_t* m_payload = nullptr;
};

// Big-endian stores and loads of the datagram framing.
inline void store_u16(std::uint8_t* at, std::uint16_t value) noexcept {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
inline void store_u32(std::uint8_t* at, std::uint32_t value) noexcept {
    store_u16(at, static_cast<std::uint16_t>(value >> 16));
    store_u16(at + 2, static_cast<std::uint16_t>(value));
}
inline std::uint16_t load_u16(const std::uint8_t* at) noexcept {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}
inline std::uint32_t load_u32(const std::uint8_t* at) noexcept {
    return static_cast<std::uint32_t>(load_u16(at)) << 16 | load_u16(at + 2);
}

} // namespace tarnwick::mcm
