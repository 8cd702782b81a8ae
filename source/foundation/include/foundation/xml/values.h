// The XML twins of the text value writers: an enumeration's label, a number with its unit and a plain
// integer, written as element content. Each write closes an open start tag first (only the first can
// write ">"), the text goes through the indentation unchanged (labels and units hold no markup
// characters) and nothing else is written: separators and elements are the caller's.
//
//     out << io::xml::element{"old"} << number<QX410L::ebno_alarm_pt_traits>{105} << io::xml::terminator;
//     // <old>10.5dB</old>
//
// A full buffer throws io::overflow: a label is one write, so none of it stays; a number or an integer
// goes out one character at a time, so a sign and some digits may stay.
#pragma once

#include <foundation/decimal.h>
#include <foundation/integer.h>
#include <foundation/labels/enumeration.h>
#include <foundation/number.h>
#include <foundation/text/digits.h>
#include <foundation/xml/writer.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace io::xml::output {

using xml_stream = stream<WCHAR, indented_stream>;

// "-" for a negative mantissa, "0" alone for zero, the digits with the point where the exponent puts it,
// zeros for a positive exponent; each character its own write.
xml_stream& operator<<(xml_stream& out, const decimal& value);

namespace values_detail {

xml_stream& write_label(xml_stream& out, const WCHAR* label);
xml_stream& write_unit(xml_stream& out, const WCHAR* name);
xml_stream& write_exact(xml_stream& out, const char* text, std::size_t length, const WCHAR* unit_name);
// "-" when negative, then the digits of magnitude; digits holds them least significant first.
xml_stream& write_digits(xml_stream& out, bool negative, const char* digits, const char* end);

template <class V>
concept writable_integer = std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::int8_t> ||
    std::is_same_v<V, std::uint16_t> || std::is_same_v<V, std::uint32_t> ||
    (std::is_unsigned_v<V> && sizeof(V) == 8);

} // namespace values_detail

template <labels::written_traits Traits>
xml_stream& operator<<(xml_stream& out, enumeration<Traits> value) {
    return values_detail::write_label(out, value.label());
}

template <class Traits>
xml_stream& operator<<(xml_stream& out, const number<Traits>& n) {
    char text[40];
    std::size_t length = 0;
    const unit* row = nullptr;
    if (number_detail::exact(n, text, length, row))
        return values_detail::write_exact(out, text, length, row->wide_label);
    decimal shown = decimal(n.value) * Traits::factor + Traits::offset;
    if constexpr (number_detail::has_unit_table<Traits>) {
        const unit& chosen = decimal::select_scale(shown, Traits::table);
        out << shown / chosen.scale;
        return values_detail::write_unit(out, chosen.wide_label);
    } else {
        out << shown / decimal(1);
        return values_detail::write_unit(out, Traits::fixed_unit);
    }
}

template <class T, class Tag>
requires values_detail::writable_integer<typename integer<T, 10, 0, Tag>::value_type> xml_stream&
operator<<(xml_stream& out, integer<T, 10, 0, Tag> number) {
    using value_type = typename integer<T, 10, 0, Tag>::value_type;
    char digits[20];
    char* end = digits;
    bool negative = false;
    if constexpr (std::is_same_v<value_type, std::int8_t>) {
        negative = number.value < 0;
        // The magnitude through the unsigned type: -128 is 128.
        end = ::text::write_digits_reversed(
            digits, static_cast<unsigned char>(negative ? 0u - static_cast<unsigned>(number.value)
                                                        : static_cast<unsigned>(number.value)));
    } else if constexpr (std::is_same_v<value_type, std::uint32_t>) {
        for (std::uint32_t v = number.value; v != 0; v /= 10)
            *end++ = static_cast<char>('0' + v % 10);
    } else if constexpr (sizeof(value_type) == 8) {
        end = ::text::write_digits_reversed(digits, static_cast<std::uint64_t>(number.value));
    } else {
        end = ::text::write_digits_reversed(digits, number.value);
    }
    return values_detail::write_digits(out, negative, digits, end);
}

} // namespace io::xml::output
