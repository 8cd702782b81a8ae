// What the legacy modems' switching faces compute without an object: the KWS_EXTRA block
// ([device type][modulation][code rate][FEC type], 255 for a code not known), the band of a device type,
// the KWS state records with their validity bits, bandwidth and bit rate through the model's exact
// conversions, the Eb/N0 thresholds and the power step, and the transmit power limits.
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <xolm/core/device.h>
#include <xolm/core/node_key.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pel::qx {

inline constexpr std::size_t extra_size = 4;
inline constexpr std::uint8_t unknown_code = 255;

// The Validity bits of the KWS state records, as the modem family's interface file defines them.
namespace kws_validity = ::kws_validity;

inline constexpr const char16_t* unsupported_combination_text =
    u"Unsupport combination of FEC-Type, FEC-Rate, and Modulation";

// The band of a modem type (base, top, reference); none for another type.
std::optional<KWS_FREQ_LIMITS> freq_limits(std::uint8_t device_type) noexcept;

// The state records; Extra in task memory (com::error E_OUTOFMEMORY), owned by the caller.
void fill(KWS_MOD_STATE& out, const tarnwick::device::modem::modulator_state& state, std::uint8_t device_type,
          std::uint32_t carrier_mode);
void fill(KWS_DEMOD_STATE& out, const tarnwick::device::modem::demodulator_state& state,
          std::uint8_t device_type, std::uint32_t carrier_mode);

// The conversions with the codes of Extra (empty: 2 bits per symbol and rate 3/4 on the device's own type).
// com::error E_INVALIDARG for another size; the model's errors for codes without a ratio.
std::int64_t bandwidth_from_bit_rate(std::uint8_t device_type, std::uint32_t bit_rate,
                                     const KWS_EXTRA& extra);
std::int64_t bit_rate_from_bandwidth(std::uint8_t device_type, std::uint32_t bandwidth,
                                     const KWS_EXTRA& extra);

// The Eb/N0 threshold of a block in hundredths of dB, -1 for a combination that has none.
std::int16_t ebn0_threshold(std::span<const std::uint8_t, extra_size> extra) noexcept;
// threshold(new) - threshold(old) + 1000 x log10(new rate / old rate) rounded half away from zero.
// com::error E_INVALIDARG for a bit rate of 0; generic_error unsupported_combination_text for a
// combination without a threshold.
std::int16_t power_adjustment(std::span<const std::uint8_t, extra_size> old_extra, std::uint32_t old_rate,
                              std::span<const std::uint8_t, extra_size> new_extra, std::uint32_t new_rate);

// Encodes the device's record under its set name ("QX410L::modulator", ...) with the address byte of the
// node's unit type and device slot, sends it to the node's unit and waits for the reply: the encoder's
// errors before anything is sent, generic_error "invalid data error" for a name of no QX model, the
// exchange's errors ("timeout error") when the unit does not answer.
void send_device_record(tarnwick::node_key node, std::uint32_t device_number, std::string_view path,
                        std::span<const std::uint8_t> record);

// The transmit power (tenths of dB) within the type's range: -250..0 for 200, -400..0 for 202; unchanged
// for other types.
std::int16_t limit_tx_power(std::uint8_t device_type, std::int16_t power) noexcept;

} // namespace pel::qx
