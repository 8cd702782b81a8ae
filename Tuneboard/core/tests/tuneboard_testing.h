// What the tuneboard core's tests share: the text of the error a call raises, and bytes as hexadecimal.
#pragma once

#include <tuneboard/error.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tuneboard_test {

// The text of the tuneboard error that f raises, or "" when it raises none.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const tuneboard::error& e) {
        return e.text();
    }
    return "";
}

// The bytes as upper-case hexadecimal digits, two a byte.
inline std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace tuneboard_test
