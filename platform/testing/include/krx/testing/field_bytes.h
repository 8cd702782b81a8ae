// Bytes written field by field, little-endian as the system's streams and payloads hold them, for the
// tests that build the bytes a stream should hold; and the hex text of bytes. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krx::testing {

struct field_bytes {
    std::vector<std::uint8_t> data;

    field_bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    field_bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    field_bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    field_bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(v >> 32); }
    // A 16-bit count, then the UTF-16 characters.
    field_bytes& text(std::u16string_view s) { return u16(static_cast<std::uint16_t>(s.size())).chars(s); }
    // The UTF-16 characters alone.
    field_bytes& chars(std::u16string_view s) {
        for (char16_t c : s)
            u16(c);
        return *this;
    }
};

// Lower-case hex, two digits a byte.
inline std::string hex_of(const std::vector<std::uint8_t>& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

} // namespace krx::testing
