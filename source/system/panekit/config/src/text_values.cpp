/*
 * Converts character fields and MAC addresses between text and their stored form, and writes IPv4
 * addresses as text. The readers look ahead with peek and report a mismatch by throwing;
 * read_hex_byte supplies the MAC reader with one byte at a time. The writers append to the stream
 * they are given.
 */
#include <panekit/config/text_values.h>

#include <foundation/error.h>

#include <win/text.h>

namespace ui::config {

bool ansi_byte(WCHAR c, char& byte) noexcept {
    if (c == 0)
        return false;
    BOOL defaulted = FALSE;
    char out = 0;
    // A result of 1 is not enough, as a replacement character is one byte too; defaulted tells the
    // two apart.
    if (WideCharToMultiByte(CP_1252, 0, &c, 1, &out, 1, nullptr, &defaulted) != 1 || defaulted)
        return false;
    byte = out;
    return true;
}

void read_fixed_text(io::text::input& in, char* bytes, std::size_t size) {
    // The text is gathered here first, so a character that cannot be stored throws with bytes and
    // the read position untouched.
    char text[256] = {};
    std::size_t count = 0;
    for (; count < size && count < sizeof text && in.peek(count) != 0; ++count)
        if (!ansi_byte(in.peek(count), text[count]))
            throw generic_error(unmappable_text);
    std::memset(bytes, 0, size);
    std::memcpy(bytes, text, count);
    if (count == 0 && size > 0)
        bytes[0] = ' ';
    in.advance(count);
}

void write_fixed_text(io::text::output_stream<WCHAR>& out, const char* bytes, std::size_t size) {
    out.write(bytes, size);
}

} // namespace ui::config

namespace io::text {

namespace {

std::uint8_t read_hex_byte(input& in) {
    if (in.peek() == u'+')
        in.advance(1);
    else if (in.peek() == u'-')
        throw unexpected_value<char>('-');
    const auto is_hex = [](WCHAR c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    if (!is_hex(in.peek()))
        throw expected_type<integer<unsigned char, 16, 2, default_tag>>{};
    int value = hex_digit_value(in.get());
    // The second digit is optional: "1A" gives 1 x 16 + 10 = 26, while "1-" gives 1 and leaves the
    // '-' unread.
    if (is_hex(in.peek()))
        value = value * 16 + hex_digit_value(in.get());
    return static_cast<std::uint8_t>(value);
}

} // namespace

ui::config::mac_address reader<ui::config::mac_address>::read(input& in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            require(in, '-');
        value = value << 8 | read_hex_byte(in);
    }
    return {value};
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ui::config::ip_address address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The cast keeps the low eight bits: 0x0A000001 >> 16 is 0x0A00, which gives 0. The
        // integer wrapper makes the byte print as a number, not as a character.
        out << integer<unsigned char>{static_cast<unsigned char>(address.value >> shift)};
        if (shift > 0)
            out << '.';
    }
    return out;
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ui::config::mac_address address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Twelve digits and the '-'; there is no terminator, as write is given the length.
    char text[13];
    std::size_t length = 0;
    for (int shift = 40; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned>(address.value >> shift) & 0xFFu;
        text[length++] = digits[byte >> 4];
        text[length++] = digits[byte & 0xF];
        if (shift == 24)
            text[length++] = '-';
    }
    return out.write(text, length);
}

} // namespace io::text
