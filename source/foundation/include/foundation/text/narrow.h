// Checked narrowing of a 64-bit integer to the type a value is stored in (after decimal arithmetic, for
// example). Above the range: text::integer_overflow. Below it: text::integer_overflow too, except that a
// negative value for an unsigned type raises text::unexpected_negative where the caller asks for it (the
// console's fields do).
#pragma once

#include <foundation/text/errors.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace text {

enum class negative_error { integer_overflow, unexpected_negative };

template <class T>
T narrow(std::int64_t value, negative_error on_negative = negative_error::integer_overflow) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    using limits = std::numeric_limits<T>;
    if constexpr (std::is_unsigned_v<T>) {
        if (value < 0) {
            if (on_negative == negative_error::unexpected_negative)
                throw unexpected_negative{};
            throw integer_overflow{};
        }
    } else if (value < static_cast<std::int64_t>(limits::min())) {
        throw integer_overflow{};
    }
    if (value > static_cast<std::int64_t>(limits::max()))
        throw integer_overflow{};
    return static_cast<T>(value);
}

} // namespace text
