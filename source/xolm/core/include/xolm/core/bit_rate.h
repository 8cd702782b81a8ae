// The text form of a 64-bit bit rate: a decimal number and a unit of units::bitrate with no blank between
// ("64Kbps", "1.544Mbps", "999bps", "0bps").
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/stream.h>

#include <cstdint>

namespace io::text {

// In the largest unit that does not exceed the rate's magnitude ("bps" below 1000). Only the low 58 bits
// of the value count.
output_stream<WCHAR>& write_bit_rate64(output_stream<WCHAR>& out, std::int64_t rate);

// A decimal, then a unit name (any leading part, letters without case); the fraction below one bit/s is
// dropped toward zero. generic_error "expected a unit specifier" when no unit follows the number, the
// decimal reader's errors otherwise.
std::int64_t read_bit_rate64(input& in);

} // namespace io::text
