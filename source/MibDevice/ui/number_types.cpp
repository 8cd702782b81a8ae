/*
 * Writes the QX520 values that need words or a layout of their own and reads back a frequency
 * offset. Each operator tests for its not-available mark first and only then formats the number.
 * The two character fields hold at most five characters and may lack a terminating zero, so the
 * helpers stop at five.
 */
#include "number_types.h"

namespace qx520l_ui::qx {

namespace {

// The QX520's frequency offset as a number: units of 100 Hz.
using offset_number = number<frequency_traits>;

// The leading decimal digits of a five-character field, at most five; "Expected a integer..." when the
// field does not begin with a digit.
std::int32_t leading_integer(const char (&chars)[5]) {
    // The sixth element stays zero, so a field of five digits still ends in a terminator.
    WCHAR wide[6] = {};
    for (int i = 0; i < 5 && chars[i]; ++i)
        wide[i] = static_cast<unsigned char>(chars[i]);
    io::text::input in(wide);
    return io::text::read<integer<int, 10, 0, default_tag>>(in).value;
}

std::size_t text_length(const char (&chars)[5]) {
    std::size_t n = 0;
    while (n < 5 && chars[n])
        ++n;
    return n;
}

} // namespace

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out,
                                           const number<ebn0_traits>& value) {
    if (value.value == 999)
        return out << "N/A";
    // The qualified call picks the general number formatting; a plain shift would choose this
    // overload again without end.
    return io::text::operator<<(out, value);
}

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, frequency_offset value) {
    if (value.value == 99999)
        return out << "N/A";
    return io::text::operator<<(out, offset_number{value.value});
}

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const ber& value) {
    if (value.chars[0] == 0)
        return out << "N/A";
    const std::int32_t n = leading_integer(value.chars);
    if (n == 9999)
        return out << "N/A";
    int digits = 1;
    for (std::int32_t rest = n / 10; rest != 0; rest /= 10)
        ++digits;
    // Moves the decimal point behind the first digit and corrects the exponent: n = 125 has three
    // digits, giving 1.25 and -10 + 2, so 1.25E-8.
    out << decimal(n, -(digits - 1)) << "E";
    return out << integer<int, 10, 0, default_tag>{-10 + (digits - 1)};
}

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out,
                                           const rx_signal_level& value) {
    const std::size_t length = text_length(value.chars);
    const char* text = value.chars;
    std::size_t shown = length;
    if (length >= 2 && text[0] == 'L' && text[1] == 'T') {
        out << '<';
        text += 2;
        shown -= 2;
    } else if (length >= 2 && text[0] == 'G' && text[1] == 'T') {
        out << '>';
        text += 2;
        shown -= 2;
    }
    out.write(text, shown);
    return out << "dBm";
}

io::text::input& operator>>(io::text::input& in, frequency_offset& value) {
    value.value = io::text::read<offset_number>(in).value;
    return in;
}

} // namespace qx520l_ui::qx
