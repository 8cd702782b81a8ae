// decimal: an exact base-ten number in one 64-bit word, a signed 58-bit mantissa and a signed 6-bit
// power of ten (value = mantissa x 10^exponent). Frequencies, bit rates, power levels and times pass
// through it between their stored integers and the text an operator reads and types ("2.048Mbps").
//
// Every operation normalises its result (no trailing zero digit in a non-zero mantissa, as far as the
// exponent allows). A result that the 58 + 6 bits cannot hold exactly raises generic_error "decimal
// overflow"; nothing ever wraps. Division is the one inexact operation: digits beyond the dividend's full
// precision are dropped, toward zero.
//
//     decimal shown = decimal(stored) * decimal(-1, -1);   // -0.1
//     out << shown;                                        // io::text::output_stream<WCHAR>
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class decimal {
public:
    // The largest mantissa magnitude that the reader and the arithmetic produce: 2^57 - 1.
    static constexpr std::int64_t max_mantissa = 0x1FFFFFFFFFFFFFF;
    static constexpr int min_exponent = -32;
    static constexpr int max_exponent = 31;

    // Zero.
    constexpr decimal() noexcept : m_mantissa(0), m_exponent(0) {}

    // The integer itself (exponent 0), normalised. "decimal overflow" when its magnitude passes
    // max_mantissa, which only 64-bit values can.
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) constexpr decimal(T value)
        : m_mantissa(0), m_exponent(0) {
        if constexpr (sizeof(T) >= sizeof(std::int64_t)) {
            if constexpr (std::is_signed_v<T>) {
                if (value > max_mantissa || value < -max_mantissa)
                    raise_overflow();
            } else if (value > static_cast<std::uint64_t>(max_mantissa)) {
                raise_overflow();
            }
        }
        store(static_cast<std::int64_t>(value), 0);
    }

    // mantissa x 10^exponent, normalised; "decimal overflow" when the mantissa's magnitude passes
    // max_mantissa or the exponent lies outside min_exponent..max_exponent.
    constexpr decimal(std::int64_t mantissa, int exponent) : m_mantissa(0), m_exponent(0) {
        if (mantissa > max_mantissa || mantissa < -max_mantissa || exponent < min_exponent ||
            exponent > max_exponent)
            raise_overflow();
        store(mantissa, exponent);
    }

    constexpr std::int64_t mantissa() const noexcept { return m_mantissa; }
    constexpr int exponent() const noexcept { return static_cast<int>(m_exponent); }

    // Stores the mantissa cut to its low 58 bits (sign taken from bit 57) and the exponent, then
    // normalises. "decimal overflow" when the exponent lies outside min_exponent..max_exponent.
    constexpr void set(std::int64_t mantissa, int exponent) {
        if (exponent < min_exponent || exponent > max_exponent)
            raise_overflow();
        // Two's complement shifts: keep bits 0-57 and extend bit 57.
        std::int64_t cut = static_cast<std::int64_t>(static_cast<std::uint64_t>(mantissa) << 6) >> 6;
        store(cut, exponent);
    }

    // Copies the other value and normalises the copy.
    constexpr void assign(const decimal& other) noexcept { store(other.m_mantissa, other.exponent()); }

    // Strips trailing zero digits of the mantissa into the exponent (not beyond max_exponent).
    constexpr void normalize() noexcept { store(m_mantissa, exponent()); }

    // Gives the mantissa as many digits as it can hold for the same value: multiplies it by 10 while the
    // product stays below max_mantissa and the exponent above min_exponent. Zero stays as it is.
    void maximize() noexcept;

    // Brings the exponent to target: lower by multiplying the mantissa by 10 ("decimal overflow" when the
    // mantissa would pass max_mantissa), higher by dividing it by 10, dropping digits toward zero. The
    // result is not normalised. A target outside min_exponent..max_exponent is "decimal overflow".
    void rescale(int target);

    // Gives both the same exponent, the smaller of the two, by rescaling the other one.
    static void align(decimal& a, decimal& b);

    // Exact; "decimal overflow" when the result does not fit.
    friend decimal operator+(const decimal& a, const decimal& b);
    friend decimal operator-(const decimal& a, const decimal& b);
    friend decimal operator*(const decimal& a, const decimal& b);
    // Truncates toward zero below the dividend's full precision. "decimal overflow" for a zero divisor and
    // for a quotient too large to hold.
    friend decimal operator/(const decimal& a, const decimal& b);
    decimal operator-() const;

    // Exact comparison of the values; never fails. All zeros are equal whatever their exponent.
    static bool less(const decimal& a, const decimal& b) noexcept { return compare(a, b) < 0; }
    friend bool operator==(const decimal& a, const decimal& b) noexcept { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const decimal& a, const decimal& b) noexcept {
        return compare(a, b) <=> 0;
    }

    // The value as an integer, the fraction dropped toward zero. "decimal overflow" when a positive
    // exponent takes it past max_mantissa. Callers narrow the result to their stored type (text::narrow).
    std::int64_t to_integer() const;

    // The row of a unit table (rows by growing `scale`, the first row a scale of 1) in which the value is
    // shown: the last row whose scale is at most the value's magnitude, the first row when none is. The
    // table must not be empty.
    template <class Row>
    static const Row& select_scale(const decimal& value, std::span<const Row> table) {
        decimal magnitude = value.m_mantissa < 0 ? -value : value;
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < table.size() && !less(magnitude, table[i].scale); ++i)
            chosen = i;
        return table[chosen];
    }
    template <class Row, std::size_t N>
    static const Row& select_scale(const decimal& value, const Row (&table)[N]) {
        return select_scale(value, std::span<const Row>(table));
    }

private:
    // -1, 0 or 1.
    static int compare(const decimal& a, const decimal& b) noexcept;

    [[noreturn]] static void raise_overflow();

    // Stores a mantissa that fits 58 bits and an exponent in range, normalised.
    constexpr void store(std::int64_t mantissa, int exponent) noexcept {
        while (mantissa != 0 && mantissa % 10 == 0 && exponent < max_exponent) {
            mantissa /= 10;
            ++exponent;
        }
        m_mantissa = mantissa;
        m_exponent = exponent;
    }

    std::int64_t m_mantissa : 58;
    std::int64_t m_exponent : 6;
};

static_assert(sizeof(decimal) == 8);

namespace io::text {

// The value as plain decimal text: "-" for a negative mantissa, the digits with the point where the
// exponent puts it ("0.005", "271.82"), trailing zeros for a positive exponent ("500"), "0" for zero. No
// exponent notation, no grouping, no rounding. Written in one piece: io::overflow leaves nothing of it.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const decimal& value);

// An optional "+" or "-", then digits with at most one "." (a second "." ends the number and stays
// unread). No white space is skipped. generic_error "decimal expected" when neither a digit nor a point
// follows the sign ("." alone reads as 0); "decimal overflow" on the digit that takes the mantissa past
// decimal::max_mantissa or the fraction past 32 digits. Characters read before a failure stay consumed.
template <>
struct reader<decimal> {
    static decimal read(input& in);
    // The same over zero-terminated narrow text; the cursor ends after the last character read.
    static decimal read(const char*& cursor);
};

} // namespace io::text
