#include "display_name_readers.h"

#include <foundation/io/text/read.h>

namespace naming::readers {

namespace {

bool is_letter(WCHAR c) noexcept {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool is_digit(WCHAR c) noexcept {
    return c >= u'0' && c <= u'9';
}
bool is_hex_digit(WCHAR c) noexcept {
    return is_digit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

std::u16string_view read_identifier(io::text::input& in) {
    if (!is_letter(in.peek()))
        throw io::expected_type<identifier<wchar_t>>{};
    const WCHAR* begin = in.position();
    std::size_t count = 1;
    while (is_letter(in.peek(count)) || is_digit(in.peek(count)))
        ++count;
    in.advance(count);
    return {begin, count};
}

std::uint8_t read_hex_byte(io::text::input& in) {
    if (in.peek() == u'-')
        throw io::unexpected_value<char>('-');
    if (in.peek() == u'+')
        in.advance(1);
    if (!is_hex_digit(in.peek()))
        throw io::expected_type<integer<unsigned char, 16, 2, default_tag>>{};
    unsigned value = 0;
    for (int digits = 0; digits < 2 && is_hex_digit(in.peek()); ++digits) {
        value = value * 16 + static_cast<unsigned>(io::text::hex_digit_value(in.get()));
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace naming::readers
