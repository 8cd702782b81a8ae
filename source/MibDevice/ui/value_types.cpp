#include "value_types.h"

#include <foundation/io/errors.h>
#include <foundation/text/errors.h>

#include <win/text.h>

#include <string_view>

namespace qx520l_ui {

void invalid_option_selected() {
    throw generic_error(u"Invalid option selected.");
}

namespace values_detail {

void write_fixed(io::text::output_stream<WCHAR>& out, const char* chars, std::size_t size) {
    std::size_t length = 0;
    while (length < size && chars[length] != 0)
        ++length;
    out.write(chars, length);
}

namespace {

// The ANSI byte of a character, or false when the code page has none for it.
bool ansi_byte(WCHAR c, char& byte) {
    const std::string narrow = krx::platform::to_ansi(std::u16string_view(&c, 1));
    if (narrow.size() != 1 || (narrow[0] == '?' && c != u'?'))
        return false;
    byte = narrow[0];
    return true;
}

} // namespace

void read_fixed(io::text::input& in, char* chars, std::size_t size, char pad) {
    char read[256];
    std::size_t count = 0;
    const WCHAR* const start = in.position();
    while (count < size && in.peek() != 0) {
        char byte = 0;
        if (!ansi_byte(in.peek(), byte)) {
            in.set_position(start);
            throw io::unexpected_value<char>('?');
        }
        if (count < sizeof read)
            read[count] = byte;
        in.advance(1);
        ++count;
    }
    for (std::size_t i = 0; i < size; ++i)
        chars[i] = i < count ? read[i] : pad;
}

} // namespace values_detail

} // namespace qx520l_ui

namespace io::text {

namespace {

// Two hexadecimal digits, either case.
std::uint8_t read_hex_byte(input& in) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        const WCHAR c = in.peek();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        if (!hex)
            throw expected_type<integer<unsigned char, 16, 2, default_tag>>{};
        value = value * 16 + hex_digit_value(c);
        in.advance(1);
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, qx520l_ui::ip_address address) {
    return write_dotted_quad(out, address.value);
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const qx520l_ui::mac_address& address) {
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            out << '-';
        out << integer<unsigned char, 16, 2, default_tag>{address.bytes[i]};
    }
    return out;
}

input& operator>>(input& in, qx520l_ui::ip_address& address) {
    address.value = read_dotted_quad(in);
    return in;
}

input& operator>>(input& in, qx520l_ui::mac_address& address) {
    qx520l_ui::mac_address read{};
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            require(in, '-');
        read.bytes[i] = read_hex_byte(in);
    }
    address = read;
    return in;
}

} // namespace io::text
