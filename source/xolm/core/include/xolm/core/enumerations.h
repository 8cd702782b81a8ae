// The two one-byte enumerations of the model, unit types and transponder modes, their labels, and the one
// label reader that unit types, modes and QoS protocols share.
#pragma once

#include <foundation/io/errors.h>
#include <foundation/io/text/stream.h>
#include <foundation/io/text/write_range.h>
#include <foundation/io/type_name.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/general.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::transponder {

// Transponder modes: 0 "M", 1 "M&C".
struct mode_traits {
    static constexpr labels::table options{labels::network_mode_options};
};

// The slot of a mode in its table, or -1.
int mode_slot(std::uint8_t mode) noexcept;

} // namespace tarnwick::transponder

template <>
struct io::type_name<enumeration<tarnwick::transponder::mode_traits>> {
    static constexpr const char* value = "enumeration<struct tarnwick::transponder::mode_traits>";
};

namespace tarnwick {

// The row whose label matches most characters at the reading position (letters a-z without case; stops
// at the input's end or 0, the first difference or the label's end). On equal counts a row matched to
// its whole label wins over a partly matched one, else the earlier row. Null when no row matched even one
// character. Consumes nothing; count is the number of characters matched.
const labels::option* match_label(const io::text::input& in, labels::table rows, std::size_t& count) noexcept;

// The value of the matching row of Traits::options, its characters consumed; io::expected_type of the
// enumeration when none matches.
template <class Traits>
std::uint8_t read_label(io::text::input& in) {
    std::size_t count = 0;
    const labels::option* row = match_label(in, Traits::options, count);
    if (!row)
        throw io::expected_type<enumeration<Traits>>{};
    in.advance(count);
    return static_cast<std::uint8_t>(row->value);
}

// The label of the first row with the code, or "(invalid)".
template <class Traits>
void write_label(io::text::write_range& out, std::uint8_t code) noexcept {
    const int i = labels::find_code(Traits::options, code);
    if (i < 0) {
        out.write(labels::invalid_label);
        return;
    }
    out.write(Traits::options[static_cast<std::size_t>(i)].label);
}

inline std::uint8_t read_unit_type(io::text::input& in) {
    return read_label<unit_type_base_traits>(in);
}
inline std::uint8_t read_mode(io::text::input& in) {
    return read_label<transponder::mode_traits>(in);
}

// Unit type codes: the characters that units send, and 0x80 for a MOKA unit.
namespace unit_type {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t qx410l = '4';
inline constexpr std::uint8_t qx410i = '5';
inline constexpr std::uint8_t qx404i = '6';
inline constexpr std::uint8_t qx404l = '7';
inline constexpr std::uint8_t qx402l = '8';
inline constexpr std::uint8_t qx402i = '9';
inline constexpr std::uint8_t rt3180 = ':';
inline constexpr std::uint8_t moka = 0x80;
} // namespace unit_type

constexpr bool is_qx_family(std::uint8_t type) noexcept {
    return type >= unit_type::qx410l && type <= unit_type::qx402i;
}
constexpr bool is_qx404(std::uint8_t type) noexcept {
    return type == unit_type::qx404i || type == unit_type::qx404l;
}
constexpr bool is_qx402(std::uint8_t type) noexcept {
    return type == unit_type::qx402l || type == unit_type::qx402i;
}
constexpr bool is_qx404i(std::uint8_t type) noexcept {
    return type == unit_type::qx404i;
}
constexpr bool is_qx404l(std::uint8_t type) noexcept {
    return type == unit_type::qx404l;
}
constexpr bool is_qx402i(std::uint8_t type) noexcept {
    return type == unit_type::qx402i;
}
constexpr bool is_qx402l(std::uint8_t type) noexcept {
    return type == unit_type::qx402l;
}

} // namespace tarnwick
