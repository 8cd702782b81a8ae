// Writers of unit command datagrams: a header of 0x00, the type letter and a count, then either blocks of
// [command id][16-bit big-endian payload length][payload] ('C', 'M'), or records ('@', 'L') of
// [address count][addresses][16-bit record length][block count][blocks]. Every step throws buffer_overflow
// instead of writing past the datagram's limit or counting a 256th block, record or address.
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
#include <span>

namespace tarnwick::mcm {

inline constexpr std::uint8_t unicast_request = 'C';
inline constexpr std::uint8_t unicast_blocks = 'M';
// Records addressed by unit address, and by network identifier.
inline constexpr std::uint8_t multicast_request = '@';
inline constexpr std::uint8_t multicast_by_network = 'L';
// A record address that every unit takes as its own.
inline constexpr std::uint32_t every_unit = 0xFFFFFFFF;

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
    // Values the caller already holds in network order, copied as they are in memory.
    void write_u16_as_stored(std::uint16_t value);
    void write_u32_as_stored(std::uint32_t value);
    // Reserves count bytes and returns their place, for a value written later.
    std::uint8_t* reserve(std::size_t count);
    // Leaves count bytes as they are.
    void skip(std::size_t count) { reserve(count); }

    std::uint8_t* position() const noexcept { return m_position; }

private:
    friend class block_writer;
    friend class record_writer;

    // Raises the count byte of the open container (the datagram, or the record open in it); buffer_overflow
    // at 255.
    void count_item();

    datagram& m_datagram;
    std::uint8_t* m_position;
    std::uint8_t* m_count;
};

// One command block of a datagram. Opening it counts it in the datagram's header and reserves its length;
// closing it (or its end of scope, also while an exception passes) writes the payload length.
class record_writer;

class block_writer {
public:
    // Throws buffer_overflow when the datagram has no room for the block's header or already counts 255
    // blocks.
    block_writer(datagram_writer& parent, std::uint8_t command);
    // A block inside the record.
    block_writer(record_writer& parent, std::uint8_t command);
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

// One record of an '@' or 'L' datagram. Opening it counts it in the datagram's header; blocks opened on it
// count in the record's own block count until it closes. Closing it (or its end of scope) writes the record
// length, the bytes from its block count to its end. Records do not nest.
class record_writer {
public:
    // A record for one address (unit address in host order, or network identifier).
    record_writer(datagram_writer& parent, std::uint32_t address);
    // A record for each of the addresses; buffer_overflow for more than 255.
    record_writer(datagram_writer& parent, std::span<const std::uint32_t> addresses);
    ~record_writer() { close(); }
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;

    void close() noexcept;

private:
    friend class block_writer;

    datagram_writer& m_parent;
    std::uint8_t* m_outer_count = nullptr;
    std::uint8_t* m_length = nullptr;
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
