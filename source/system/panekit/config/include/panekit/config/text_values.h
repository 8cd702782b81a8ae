// The text forms of the parameter fields that are neither numbers with units nor integers: IPv4 addresses,
// MAC addresses and fixed-length character fields. Readers never skip white space and consume only what
// they understood; writers append to an output stream and keep it terminated.
//
//     in >> address;                                  // "10.0.0.1" -> 0x0A000001
//     out << ui::config::mac_address{0x001A2B3C4D5E}; // "001A2B-3C4D5E"
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ui::config {

// a.b.c.d as a x 2^24 + b x 2^16 + c x 2^8 + d.
struct ip_address {
    std::uint32_t value;
};

// Six bytes, the first of the text in bits 40-47; bits 48-63 are zero after a read.
struct mac_address {
    std::uint64_t value;
};

// A field of exactly N bytes without a terminator of its own; bytes after the text are zero.
template <std::size_t N>
struct fixed_len_string {
    static_assert(N > 0 && N <= 256);
    char bytes[N];
};

// The Windows-1252 byte of a character; false for a character the code page does not hold (and for 0).
bool ansi_byte(WCHAR c, char& byte) noexcept;

// Reads up to size characters into bytes (zero-filled first) until the text's end or a character 0; an
// empty text stores one space. A character that Windows-1252 cannot hold throws generic_error
// unmappable_text and stores nothing.
void read_fixed_text(io::text::input& in, char* bytes, std::size_t size);
// All size bytes through the ANSI code page, zeros included, so the text shown ends at the first zero.
void write_fixed_text(io::text::output_stream<WCHAR>& out, const char* bytes, std::size_t size);

inline constexpr const char16_t* unmappable_text = u"The text holds a character the unit cannot store.";

} // namespace ui::config

namespace io::text {

// Four integer<unsigned char> joined by '.'; a missing '.' is io::expected_value<char>('.').
template <>
struct reader<ui::config::ip_address> {
    static ui::config::ip_address read(input& in) { return {read_dotted_quad(in)}; }
};

// Three bytes, '-', three bytes; each byte an optional '+' and one or two hexadecimal digits (a '-' before
// it is io::unexpected_value<char>, no digit io::expected_type<integer<unsigned char, 16, 2>>); another
// character than '-' after the third byte is io::expected_value<char>('-').
template <>
struct reader<ui::config::mac_address> {
    static ui::config::mac_address read(input& in);
};

template <std::size_t N>
struct reader<ui::config::fixed_len_string<N>> {
    static ui::config::fixed_len_string<N> read(input& in) {
        ui::config::fixed_len_string<N> text;
        ui::config::read_fixed_text(in, text.bytes, N);
        return text;
    }
};

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ui::config::ip_address address);
// Two upper-case hexadecimal digits a byte, '-' after the third: "001A2B-3C4D5E".
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ui::config::mac_address address);

template <std::size_t N>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const ui::config::fixed_len_string<N>& text) {
    ui::config::write_fixed_text(out, text.bytes, N);
    return out;
}

} // namespace io::text
