#include <xolm/core/receive_quality.h>

#include <foundation/decimal.h>
#include <foundation/error.h>
#include <foundation/text/narrow.h>

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, tarnwick::datatypes::rx_ebno ebno) {
    if (ebno.value == 255)
        return out << u"N/A";
    if (ebno.value == 160)
        out << '>';
    return out << decimal(ebno.value) * decimal(1, -1) << u"dB";
}

tarnwick::datatypes::rx_ebno reader<tarnwick::datatypes::rx_ebno>::read(input& in) {
    const decimal number = io::text::read<decimal>(in);
    in.match(u"dB");
    const decimal tenths = number / decimal(1, -1);
    return {::text::narrow<std::uint8_t>(tenths.to_integer(), ::text::negative_error::unexpected_negative)};
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, tarnwick::datatypes::est_ber ber) {
    if (ber.value == 0)
        return out << u"N/A";
    const auto mantissa = static_cast<unsigned char>(ber.value >> 8);
    const auto exponent = static_cast<signed char>(ber.value & 0xFF);
    return out << integer<unsigned char>{static_cast<unsigned char>(mantissa / 10)} << '.'
               << integer<unsigned char>{static_cast<unsigned char>(mantissa % 10)} << 'E'
               << integer<signed char>{exponent};
}

tarnwick::datatypes::est_ber reader<tarnwick::datatypes::est_ber>::read(input&) {
    throw not_implemented{};
}

} // namespace io::text
