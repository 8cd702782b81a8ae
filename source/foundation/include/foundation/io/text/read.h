// Typed readers over an input range: read<T>(in) gives a T or throws the error of what did not fit
// (io::expected_type<T>, io::expected_value, io::unexpected_value, text::integer_overflow). Characters
// consumed before a failure stay consumed; nothing is stored on failure.
//
// A type becomes readable by specializing io::text::reader<T> with
//     static T read(input& in);
// which also gives it `in >> value`.
#pragma once

#include <foundation/boolean.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/stream.h>
#include <foundation/text/errors.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace io::text {

template <class T>
struct reader;

template <class T>
T read(input& in) {
    return reader<T>::read(in);
}

template <class T>
requires requires(input& in) {
    reader<T>::read(in);
}
input& operator>>(input& in, T& value) {
    value = reader<T>::read(in);
    return in;
}

// Consumes the character c, or throws io::expected_value<char>(c).
void require(input& in, char c);

// Consumes the separator text, or throws io::expected_value<const char[N]>.
template <std::size_t N>
void require(input& in, const char (&separator)[N]) {
    if (!in.match(separator))
        throw expected_value<const char[N]>{};
}

// The value of a character already known to be a hexadecimal digit: "0"-"9", "A"-"F", "a"-"f".
int hex_digit_value(WCHAR c) noexcept;

// Decimal integers: an optional "+" (or "-" for a signed type; an unsigned type refuses it with
// io::unexpected_value<char>('-') and consumes nothing), then at most 1,000 digits. The first character
// that is not a digit ends the number and stays unread. text::integer_overflow on the digit that leaves the
// type's range; io::expected_type<integer<...>> when no digit follows (a sign stays consumed).
template <class T, class Tag>
struct reader<integer<T, 10, 0, Tag>> {
    using type = integer<T, 10, 0, Tag>;
    using value_type = typename type::value_type;

    static type read(input& in) {
        using limits = std::numeric_limits<value_type>;
        bool negative = false;
        if (in.peek() == u'+') {
            in.advance(1);
        } else if (in.peek() == u'-') {
            if constexpr (!std::is_signed_v<value_type>)
                throw unexpected_value<char>('-');
            negative = true;
            in.advance(1);
        }
        constexpr std::size_t max_digits = 1000;
        value_type value = 0;
        std::size_t digits = 0;
        for (WCHAR c = in.peek(); digits < max_digits && c >= u'0' && c <= u'9'; c = in.peek()) {
            value_type d = static_cast<value_type>(c - u'0');
            if (!negative) {
                if (value > limits::max() / 10 || (value == limits::max() / 10 && d > limits::max() % 10))
                    throw ::text::integer_overflow{};
                value = static_cast<value_type>(value * 10 + d);
            } else {
                // Downwards from zero, so the minimum value is reachable.
                if (value < limits::min() / 10 || (value == limits::min() / 10 && -d < limits::min() % 10))
                    throw ::text::integer_overflow{};
                value = static_cast<value_type>(value * 10 - d);
            }
            in.advance(1);
            ++digits;
        }
        if (digits == 0)
            throw expected_type<type>{};
        return type{value};
    }
};

// "true" gives 1, "false" 0 (exact case); anything else io::expected_type<_boolean<_bool__traits>>.
template <>
struct reader<_boolean<_bool__traits>> {
    static _boolean<_bool__traits> read(input& in);
};

// Four decimal numbers joined by ".", each read as integer<unsigned char>, the first in the highest byte.
// A missing "." throws io::expected_value<char>('.').
std::uint32_t read_dotted_quad(input& in);

} // namespace io::text
