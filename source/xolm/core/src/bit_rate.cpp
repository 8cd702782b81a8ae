#include <xolm/core/bit_rate.h>

#include <foundation/decimal.h>
#include <foundation/unit.h>

namespace io::text {

output_stream<WCHAR>& write_bit_rate64(output_stream<WCHAR>& out, std::int64_t rate) {
    decimal value;
    value.set(rate, 0);
    const unit& shown = decimal::select_scale(value, units::bitrate);
    return out << value / shown.scale << shown.wide_label;
}

std::int64_t read_bit_rate64(input& in) {
    const decimal number = io::text::read<decimal>(in);
    const unit& named = read_unit(in, units::bitrate);
    return (number * named.scale).to_integer();
}

} // namespace io::text
