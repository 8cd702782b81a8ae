// Decimal digits of an unsigned value, least significant first, for writers that form a number's text in a
// scratch buffer of their own and then write it out from the end. Nothing is written for 0 (the caller
// writes "0" itself) and nothing for a negative signed char (callers pass the magnitude). The buffer must
// hold the type's longest digit string: 3 characters for 8 bits, 5 for 16, 20 for 64.
//
//     char digits[20];
//     char* end = text::write_digits_reversed(digits, value);   // digits[0] is the units digit
#pragma once

#include <cstdint>

namespace text {

namespace digits_detail {

template <class U>
constexpr char* reversed(char* buffer, U value) noexcept {
    while (value != 0) {
        *buffer++ = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return buffer;
}

} // namespace digits_detail

constexpr char* write_digits_reversed(char* buffer, unsigned char value) noexcept {
    return digits_detail::reversed(buffer, static_cast<unsigned>(value));
}

constexpr char* write_digits_reversed(char* buffer, signed char value) noexcept {
    return value < 0 ? buffer : digits_detail::reversed(buffer, static_cast<unsigned>(value));
}

constexpr char* write_digits_reversed(char* buffer, unsigned short value) noexcept {
    return digits_detail::reversed(buffer, static_cast<unsigned>(value));
}

constexpr char* write_digits_reversed(char* buffer, std::uint64_t value) noexcept {
    return digits_detail::reversed(buffer, value);
}

} // namespace text
