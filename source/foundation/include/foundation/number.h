// number<Traits>: a quantity stored as an integer in a fixed base unit and shown as a decimal number
// followed directly by its unit ("70MHz", "-10.5dBm"). Shown value = stored value x factor + offset.
//
// A traits type gives
//     using value_type = ...;                          the stored integer type
//     static constexpr decimal factor = ...;
//     static constexpr decimal offset = ...;
//     static value_type narrow(std::int64_t value);    checked narrowing of a value read (text::narrow)
// and either a unit table, the unit chosen by the size of the value,
//     static constexpr unit_table table = units::...;
// or one fixed unit text, optional when reading,
//     static constexpr const WCHAR* fixed_unit = u"dBm";
//
//     out << number<console::frequency_traits>{70000000};   // 70MHz
//     in >> frequency;                                       // "1.5GHz" -> 1500000000
#pragma once

#include <foundation/decimal.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/unit.h>

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <class Traits>
struct number {
    using traits_type = Traits;
    using value_type = typename Traits::value_type;

    value_type value;
};

namespace number_detail {

template <class Traits>
concept has_unit_table = requires {
    Traits::table;
};

// Writes the shown value in the unit that select_scale picks, then the unit's name.
void write(io::text::output_stream<WCHAR>& out, const decimal& shown, unit_table table);
// Writes the shown value, then the unit text.
void write(io::text::output_stream<WCHAR>& out, const decimal& shown, const WCHAR* unit_text);

// A 64-bit unsigned value beyond the decimal's mantissa, shown exactly: the row select_scale would pick
// and the value in that unit as plain decimal text ("144115.188075855872"), in up to 40 characters. Null
// when a row's scale is not a whole power of ten that 64 bits hold; the caller then goes the decimal way.
const unit* exact_text(std::uint64_t value, unit_table table, char (&text)[40], std::size_t& length);

// Whether the value is shown as it is stored (factor 1, offset 0), so exact_text applies.
template <class Traits>
constexpr bool plain() noexcept {
    return Traits::factor.mantissa() == 1 && Traits::factor.exponent() == 0 && Traits::offset.mantissa() == 0;
}

// True when exact_text gave the text of the value: a 64-bit unsigned value past decimal::max_mantissa of a
// plain traits with a unit table.
template <class Traits>
bool exact(const number<Traits>& n, char (&text)[40], std::size_t& length, const unit*& row) {
    if constexpr (std::is_same_v<typename Traits::value_type, std::uint64_t> && has_unit_table<Traits> &&
                  plain<Traits>()) {
        if (n.value > static_cast<std::uint64_t>(decimal::max_mantissa)) {
            row = exact_text(n.value, Traits::table, text, length);
            return row != nullptr;
        }
    }
    return false;
}

// Reads a decimal and the unit that must follow it, and gives (value x unit scale - offset) / factor.
decimal read(io::text::input& in, unit_table table, const decimal& factor, const decimal& offset);
// Reads a decimal and the unit text when it follows, and gives (value - offset) / factor.
decimal read(io::text::input& in, const WCHAR* unit_text, const decimal& factor, const decimal& offset);

} // namespace number_detail

namespace io::text {

// The stored value times the factor plus the offset, as decimal text, then the unit's wide name with no
// space between. A 64-bit unsigned value beyond decimal::max_mantissa of a plain traits is written
// exactly all the same; any other 64-bit value beyond it is "decimal overflow".
template <class Traits>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const number<Traits>& n) {
    char text[40];
    std::size_t length = 0;
    const unit* row = nullptr;
    if (number_detail::exact(n, text, length, row))
        return out.write(text, length) << row->wide_label;
    decimal shown = decimal(n.value) * Traits::factor + Traits::offset;
    if constexpr (number_detail::has_unit_table<Traits>)
        number_detail::write(out, shown, Traits::table);
    else
        number_detail::write(out, shown, Traits::fixed_unit);
    return out;
}

// A decimal directly followed by a unit of the table (required; "expected a unit specifier"), or by the
// fixed unit text (optional); the fraction below the base unit is dropped toward zero and the result goes
// through Traits::narrow (text::integer_overflow, text::unexpected_negative). Reader errors as for
// decimal. Nothing is stored on failure.
template <class Traits>
struct reader<number<Traits>> {
    static number<Traits> read(input& in) {
        decimal value;
        if constexpr (number_detail::has_unit_table<Traits>)
            value = number_detail::read(in, Traits::table, Traits::factor, Traits::offset);
        else
            value = number_detail::read(in, Traits::fixed_unit, Traits::factor, Traits::offset);
        return number<Traits>{Traits::narrow(value.to_integer())};
    }
};

} // namespace io::text
