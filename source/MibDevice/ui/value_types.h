// The plug-in's value types over the driver's variables records, on the foundation's enumeration and
// boolean: the option operations of the parameter view (count, index, label, select), the text writer of
// a boolean, fixed-length device texts, IPv4 and MAC addresses, and the binary readers of the event
// payloads. Each value holds exactly the bytes of its record field, so records are copied and compared
// byte for byte.
#pragma once

#include <foundation/boolean.h>
#include <foundation/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/labels/enumeration.h>

#include <win/types.h>

#include <cstddef>
#include <cstdint>

namespace qx520l_ui {

// --- option operations -------------------------------------------------------------------------------------

// Raised by select for a position outside the table; the value is left as it was.
[[noreturn]] void invalid_option_selected();

template <class Traits>
constexpr int option_count(const enumeration<Traits>&) noexcept {
    return static_cast<int>(Traits::options.size());
}
// The position of the first row of the stored code, -1 when none holds it (no selection).
template <class Traits>
constexpr int option_index(const enumeration<Traits>& value) noexcept {
    return value.index();
}
// The caller keeps 0 <= i < option_count.
template <class Traits>
constexpr const WCHAR* option_label(const enumeration<Traits>&, int i) noexcept {
    return Traits::options[static_cast<std::size_t>(i)].wide_label;
}
template <class Traits>
void select_option(enumeration<Traits>& value, int i) {
    if (i < 0 || i >= option_count(value))
        invalid_option_selected();
    using storage = typename enumeration<Traits>::storage_type;
    value.value = static_cast<storage>(Traits::options[static_cast<std::size_t>(i)].value);
}

// A boolean: option 0 is its false label, option 1 its true label; any byte but 0 is true.
template <class Traits>
constexpr int option_count(const _boolean<Traits>&) noexcept {
    return 2;
}
template <class Traits>
constexpr int option_index(const _boolean<Traits>& value) noexcept {
    return value.value != 0 ? 1 : 0;
}
template <class Traits>
constexpr const WCHAR* option_label(const _boolean<Traits>&, int i) noexcept {
    return Traits::labels[i != 0 ? 1 : 0];
}
template <class Traits>
constexpr void select_option(_boolean<Traits>& value, int i) noexcept {
    value.value = i != 0 ? 1 : 0;
}

// --- fixed-length device texts -----------------------------------------------------------------------------

// N narrow characters in the ANSI code page, no terminator: the driver zero-fills after the text, the
// console pads with Pad. Shown up to the first zero byte.
template <std::size_t N, char Pad = ' '>
struct fixed_len_string {
    static_assert(N > 0 && N <= 256);
    char chars[N];
};

namespace values_detail {
void write_fixed(io::text::output_stream<WCHAR>& out, const char* chars, std::size_t size);
void read_fixed(io::text::input& in, char* chars, std::size_t size, char pad);
} // namespace values_detail

// --- addresses ---------------------------------------------------------------------------------------------

// An IPv4 address, the first number of the dotted text in the highest byte.
struct ip_address {
    std::uint32_t value;
};

// Six bytes, the byte written first the most significant: twelve upper-case hexadecimal digits in two
// groups of six joined by "-".
struct mac_address {
    std::uint8_t bytes[6];
};

} // namespace qx520l_ui

namespace io::text {

// The true label for any byte but 0, in one write.
template <class Traits>
requires requires {
    Traits::labels[1];
}
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, _boolean<Traits> value) {
    return out << Traits::labels[value.value != 0 ? 1 : 0];
}

template <std::size_t N, char Pad>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const qx520l_ui::fixed_len_string<N, Pad>& text) {
    qx520l_ui::values_detail::write_fixed(out, text.chars, N);
    return out;
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, qx520l_ui::ip_address address);
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const qx520l_ui::mac_address& address);

// At most N characters up to the end or a zero character, each stored as its ANSI byte, the rest of the
// field Pad. A character the ANSI code page cannot hold is refused (io::unexpected_value<char>('?')) with
// nothing stored.
template <std::size_t N, char Pad>
input& operator>>(input& in, qx520l_ui::fixed_len_string<N, Pad>& text) {
    qx520l_ui::values_detail::read_fixed(in, text.chars, N, Pad);
    return in;
}

// Both read the whole address before storing any of it: a failed read leaves the value as it was.
input& operator>>(input& in, qx520l_ui::ip_address& address);
input& operator>>(input& in, qx520l_ui::mac_address& address);

} // namespace io::text

namespace io::binary {

// Exactly the bytes of the value's storage, unchecked (a code without row stays and shows "(invalid)");
// io::underflow, with nothing read, when fewer remain.
template <class Traits>
input& operator>>(input& in, enumeration<Traits>& value) {
    in.read(&value.value, sizeof value.value);
    return in;
}
template <class Traits>
input& operator>>(input& in, _boolean<Traits>& value) {
    in.read(&value.value, 1);
    return in;
}
template <std::size_t N, char Pad>
input& operator>>(input& in, qx520l_ui::fixed_len_string<N, Pad>& text) {
    in.read(text.chars, N);
    return in;
}
inline input& operator>>(input& in, qx520l_ui::ip_address& address) {
    return in >> address.value;
}

} // namespace io::binary
