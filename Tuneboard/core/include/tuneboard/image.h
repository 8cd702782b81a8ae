// The parameter image: a byte store in which every key of a build has a fixed place. Numbers wider than a
// byte are big-endian, IPv4 addresses first octet first, flags single bits of a byte that keep the other
// bits. Every access is bounds-checked (std::out_of_range); compared byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tuneboard {

using ipv4 = std::array<std::uint8_t, 4>;

class image {
public:
    explicit image(std::size_t size) : m_bytes(size, 0) {}

    std::size_t size() const noexcept { return m_bytes.size(); }
    std::span<std::uint8_t> bytes(std::size_t offset, std::size_t length);
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) const;
    void clear() noexcept;
    void fill(std::size_t offset, std::size_t length, std::uint8_t value);

    std::uint8_t u8(std::size_t offset) const { return bytes(offset, 1)[0]; }
    void set_u8(std::size_t offset, std::uint8_t value) { bytes(offset, 1)[0] = value; }
    std::uint16_t u16(std::size_t offset) const;
    void set_u16(std::size_t offset, std::uint16_t value);
    std::uint32_t u32(std::size_t offset) const;
    void set_u32(std::size_t offset, std::uint32_t value);
    std::int32_t s32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    void set_s32(std::size_t offset, std::int32_t value) {
        set_u32(offset, static_cast<std::uint32_t>(value));
    }

    // width bits from bit shift of the byte; setting keeps the byte's other bits.
    unsigned bits(std::size_t offset, unsigned shift, unsigned width) const;
    void set_bits(std::size_t offset, unsigned shift, unsigned width, unsigned value);
    bool flag(std::size_t offset, unsigned bit) const { return bits(offset, bit, 1) != 0; }
    void set_flag(std::size_t offset, unsigned bit, bool on) { set_bits(offset, bit, 1, on ? 1 : 0); }

    ipv4 address(std::size_t offset) const;
    void set_address(std::size_t offset, const ipv4& value);

    // A NUL-padded text of width bytes: its characters up to the first NUL.
    std::string_view text(std::size_t offset, std::size_t width) const;
    // string_length_error with the excess when longer than width; the field unchanged then.
    void set_text(std::size_t offset, std::size_t width, std::string_view value);

    friend bool operator==(const image& a, const image& b) noexcept { return a.m_bytes == b.m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace tuneboard
