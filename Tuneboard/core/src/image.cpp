#include <tuneboard/image.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <stdexcept>

namespace tuneboard {

std::span<std::uint8_t> image::bytes(std::size_t offset, std::size_t length) {
    if (offset > m_bytes.size() || length > m_bytes.size() - offset)
        throw std::out_of_range("parameter image access out of bounds");
    return {m_bytes.data() + offset, length};
}

std::span<const std::uint8_t> image::bytes(std::size_t offset, std::size_t length) const {
    if (offset > m_bytes.size() || length > m_bytes.size() - offset)
        throw std::out_of_range("parameter image access out of bounds");
    return {m_bytes.data() + offset, length};
}

void image::clear() noexcept {
    std::fill(m_bytes.begin(), m_bytes.end(), std::uint8_t{0});
}

void image::fill(std::size_t offset, std::size_t length, std::uint8_t value) {
    auto field = bytes(offset, length);
    std::fill(field.begin(), field.end(), value);
}

std::uint16_t image::u16(std::size_t offset) const {
    auto b = bytes(offset, 2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

void image::set_u16(std::size_t offset, std::uint16_t value) {
    auto b = bytes(offset, 2);
    b[0] = static_cast<std::uint8_t>(value >> 8);
    b[1] = static_cast<std::uint8_t>(value);
}

std::uint32_t image::u32(std::size_t offset) const {
    auto b = bytes(offset, 4);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void image::set_u32(std::size_t offset, std::uint32_t value) {
    auto b = bytes(offset, 4);
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

unsigned image::bits(std::size_t offset, unsigned shift, unsigned width) const {
    unsigned mask = (1u << width) - 1;
    return (u8(offset) >> shift) & mask;
}

void image::set_bits(std::size_t offset, unsigned shift, unsigned width, unsigned value) {
    unsigned mask = ((1u << width) - 1) << shift;
    auto& b = bytes(offset, 1)[0];
    b = static_cast<std::uint8_t>((b & ~mask) | ((value << shift) & mask));
}

ipv4 image::address(std::size_t offset) const {
    auto b = bytes(offset, 4);
    return {b[0], b[1], b[2], b[3]};
}

void image::set_address(std::size_t offset, const ipv4& value) {
    std::copy(value.begin(), value.end(), bytes(offset, 4).begin());
}

std::string_view image::text(std::size_t offset, std::size_t width) const {
    return fixed_text(bytes(offset, width));
}

void image::set_text(std::size_t offset, std::size_t width, std::string_view value) {
    store_fixed_text(bytes(offset, width), value);
}

} // namespace tuneboard
