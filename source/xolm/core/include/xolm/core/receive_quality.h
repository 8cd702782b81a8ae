// The demodulator's receive quality readings as the console shows them: Eb/No in tenths of a dB (255 not
// known, 160 at or above 16 dB) and the estimated bit-error rate (a mantissa byte of tenths over a signed
// decimal exponent byte; 0 not known).
//
//     out << tarnwick::datatypes::rx_ebno{123};    // "12.3dB"
//     out << tarnwick::datatypes::est_ber{0x1EFA}; // "3.0E-6"
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <cstdint>

namespace tarnwick::datatypes {

struct rx_ebno {
    std::uint8_t value;
};

struct est_ber {
    std::uint16_t value;
};

} // namespace tarnwick::datatypes

namespace io::text {

// "N/A" for 255, ">16dB" for 160, else the tenths as a plain decimal and "dB" with no space.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, tarnwick::datatypes::rx_ebno ebno);

// A decimal, then "dB" when exactly that follows (else nothing more is read); the tenths lose their
// fraction toward zero. Below 0 text::unexpected_negative, above 255 text::integer_overflow; the decimal's
// own errors ("decimal expected", "decimal overflow") as they come. No marker text is read.
template <>
struct reader<tarnwick::datatypes::rx_ebno> {
    static tarnwick::datatypes::rx_ebno read(input& in);
};

// "N/A" for 0, else m / 10, '.', m % 10, 'E' and the exponent byte as a signed decimal ("3.0E-6").
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, tarnwick::datatypes::est_ber ber);

// A bit-error rate is never read: not_implemented, nothing consumed.
template <>
struct reader<tarnwick::datatypes::est_ber> {
    [[noreturn]] static tarnwick::datatypes::est_ber read(input& in);
};

} // namespace io::text
