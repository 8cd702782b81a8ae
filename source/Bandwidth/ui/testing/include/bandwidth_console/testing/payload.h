// Bandwidth database records written byte by byte in the order the server writes them (little-endian
// numbers, counted UTF-16 texts), for the plug-in's tests, its client and its benchmark.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace bandwidth_console::testing {

struct payload {
    std::vector<BYTE> bytes;

    payload& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    payload& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    payload& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    payload& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    payload& i64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(u)).u32(static_cast<std::uint32_t>(u >> 32));
    }
    payload& text(std::u16string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s)
            u16(c);
        return *this;
    }
    payload& range(std::int64_t base, std::int64_t top) { return i64(base).i64(top); }
    payload& ranges(std::initializer_list<std::pair<std::int64_t, std::int64_t>> list) {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& [base, top] : list)
            range(base, top);
        return *this;
    }
    // Latitude then longitude, each as degrees, minutes and seconds.
    payload& location(std::uint8_t d1, std::uint8_t m1, std::uint8_t s1, std::uint8_t d2, std::uint8_t m2,
                      std::uint8_t s2) {
        return u8(d1).u8(m1).u8(s1).u8(d2).u8(m2).u8(s2);
    }
};

} // namespace bandwidth_console::testing
