// Readers of display-name pieces that the equipment and SNMP modem monikers share: identifiers and
// hexadecimal bytes. Like the foundation readers they consume what they understood and throw the error
// of what did not fit.
#pragma once

#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/stream.h>
#include <foundation/io/type_name.h>

#include <cstdint>
#include <string_view>

namespace naming::readers {

// Only named in messages: a display name lacked an identifier.
template <class Char>
struct identifier;

} // namespace naming::readers

template <>
struct io::type_name<naming::readers::identifier<wchar_t>> {
    static constexpr const char* value = "identifier<wchar_t>";
};

namespace naming::readers {

// A letter A-Z or a-z or "_", then letters, digits and "_", as many as follow.
// io::expected_type<identifier<wchar_t>> when the first character does not start one.
std::u16string_view read_identifier(io::text::input& in);

// An optional "+", then one or two hexadecimal digits of either case. A "-" gives
// io::unexpected_value<char>('-'); no digit io::expected_type<integer<unsigned char,16,2,default_tag>>.
std::uint8_t read_hex_byte(io::text::input& in);

} // namespace naming::readers
