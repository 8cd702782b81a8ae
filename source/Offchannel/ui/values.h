// The value texts the out-of-band plug-in shows and reads: a modulator's configuration ("Disabled" or
// power@rate), a channel state's labels, the bit rate and power as the channel dialog reads them. No
// state; any thread.
#pragma once

#include <Offchannel/offchannel.h>

#include <foundation/io/text/output_stream.h>

#include <win/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace offchannel_console {

// "Idle", "Busy", "Switched"; "None", "Manual", "Automatic", "Scheduled"; "(invalid)" for other values.
const WCHAR* status_label(std::int32_t status) noexcept;
const WCHAR* type_label(std::int32_t type) noexcept;

// Each written whole or not at all (io::overflow when it does not fit): bit rate in bps..Tbps, frequency
// in Hz..PHz, power in hundredths of a dBm as "-10.5dBm".
void write_bit_rate(io::text::output_stream<WCHAR>& out, std::int32_t bit_rate);
void write_frequency(io::text::output_stream<WCHAR>& out, std::int64_t frequency);
void write_power(io::text::output_stream<WCHAR>& out, std::int16_t power);

// "Disabled" when the item is not enabled, else power "@" bit rate: -10.5dBm@512Kbps.
std::u16string config_text(const OBS_CHANNEL_CONFIG& config);

// The channel dialog's readers. A bit rate needs its unit right after the number (the unit with the
// fewest unmatched characters; text after it ignored); a power may end in "dBm", anything else after the
// number is ignored. Errors: "decimal expected", "decimal overflow", "expected a unit specifier",
// "integer overflow" (a bit rate outside 0..2147483647, a power outside the 16-bit range). No white
// space is skipped.
std::int32_t read_bit_rate(std::u16string_view text);
std::int16_t read_power(std::u16string_view text);

} // namespace offchannel_console
