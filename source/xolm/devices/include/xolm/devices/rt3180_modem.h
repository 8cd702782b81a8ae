// What an RT3180 modulator and demodulator compute from their parameter records: the modem settings block
// (KWS_EXTRA), bandwidth and bit rate in exact integer ratios, the Eb/N0 thresholds and the power step, the
// transmit power limits, the modem states with their validity bits, and the status elements of the unit's
// report.
//
//     const auto codes = pel::rt3180::read_extra(extra_bytes);
//     const auto hz = pel::rt3180::bandwidth_from_bit_rate(1'000'000, codes, 0);
#pragma once

#include <xolm/core/model_access.h>
#include <xolm/core/rt3180_records.h>

#include <array>
#include <cstdint>
#include <span>

namespace pel::rt3180 {

// The settings of a KWS_EXTRA block: [':'][modulation][code rate][FEC type].
struct extra_codes {
    std::uint8_t modulation = 0;
    std::uint8_t code_rate = 0;
    std::uint8_t fec_type = 0;
    bool operator==(const extra_codes&) const = default;
};
inline constexpr std::uint8_t extra_type = ':';
inline constexpr std::size_t extra_size = 4;

inline constexpr const char16_t* extra_size_text = u"unexpected extra block size";
inline constexpr const char16_t* extra_type_text = u"unexpected extra block type";
inline constexpr const char16_t* unsupported_combination_text =
    u"unsupported combination of fec-type, modulation, and fec-rate";

// The block's codes; generic_error extra_size_text or extra_type_text.
extra_codes read_extra(std::span<const std::uint8_t> extra);
std::array<std::uint8_t, extra_size> extra_bytes(extra_codes codes) noexcept;

// {1, bits per symbol} and {k, n}; not_expected for a code outside the tables.
tarnwick::ratio modulation_ratio(std::uint8_t modulation);
tarnwick::ratio code_rate_ratio(std::uint8_t code_rate);

// The FIPS overhead parameter f: 0 (no overhead) when the unit's FipsRate is 0, else 1 when overridden,
// else the FipsRate.
constexpr std::uint32_t fips_overhead(std::uint32_t fips_rate, bool overridden) noexcept {
    return fips_rate == 0 ? 0 : overridden ? 1 : fips_rate;
}

// bit rate / bits x n / k x (16f + 3) / 16f x (100 + Guardband) / 100, and its reverse, exactly in integers
// and truncated toward zero (the overhead factor is 1 for f = 0). Codes outside the tables: not_expected.
std::uint64_t bandwidth_from_bit_rate(std::uint32_t bit_rate, extra_codes codes, std::uint32_t overhead);
std::uint64_t bit_rate_from_bandwidth(std::uint32_t bandwidth, extra_codes codes, std::uint32_t overhead);

// The Eb/N0 threshold of the settings in tenths of dB; generic_error unsupported_combination_text for a
// combination the table lacks.
int eb_n0_threshold(extra_codes codes);

// The power step in hundredths of dB from the old settings to the new: 1000 x log10(new / old rate) rounded
// half away from zero, plus the change of threshold. com::error E_INVALIDARG for a bit rate of 0.
std::int16_t power_adjustment(std::uint32_t old_rate, extra_codes old_codes, std::uint32_t new_rate,
                              extra_codes new_codes);

// The transmit power in tenths of dBm, limited to -400..100.
constexpr std::int16_t limit_tx_power(std::int16_t power) noexcept {
    return power < -400 ? std::int16_t{-400} : power > 100 ? std::int16_t{100} : power;
}

// The frequency limits of both modems, Hz.
inline constexpr std::int64_t base_frequency = 50'000'000;
inline constexpr std::int64_t top_frequency = 2'000'000'000;
inline constexpr std::int64_t reference_frequency = 1'200'000'000;

// A demodulator's data rate while parked.
inline constexpr std::uint32_t parked_bit_rate = 123'456;

// Validity bits of the modem states.
namespace state_bits {
inline constexpr std::uint32_t frequency = 0x001;
inline constexpr std::uint32_t bandwidth = 0x002;
inline constexpr std::uint32_t bit_rate = 0x004;
inline constexpr std::uint32_t power = 0x008;
inline constexpr std::uint32_t enable = 0x010;
inline constexpr std::uint32_t eb_n0 = 0x020;
inline constexpr std::uint32_t parked = 0x040;
inline constexpr std::uint32_t shared = 0x080;
inline constexpr std::uint32_t extra = 0x100;
} // namespace state_bits

// A modem's state as its record gives it; a field counts only with its validity bit.
struct modem_state {
    std::uint32_t validity = 0;
    std::uint64_t frequency = 0;
    std::uint64_t bandwidth = 0;
    std::uint32_t bit_rate = 0;
    // Hundredths of dBm, hundredths of dB.
    std::int32_t power = 0;
    std::uint32_t enable = 0;
    std::int32_t eb_n0 = 0;
    std::uint32_t parked = 0;
    std::uint32_t shared = 0;
    extra_codes extra;
};

// The modulator's state. The bandwidth needs the unit's FipsRate to be 0 or a status element seen.
modem_state modulator_state(const tarnwick::parameters::RT3180::modulator& record, std::uint32_t fips_rate,
                            bool fips_override, bool status_seen);
// The demodulator's state; its bandwidth takes the FipsRate as the overhead.
modem_state demodulator_state(const tarnwick::parameters::RT3180::demodulator& record,
                              std::uint32_t fips_rate, bool burst_controller);

// Status elements 69 and 70 of the unit's report, big-endian, into the record with their presence bits.
// io::underflow when the element ends early; the fields stored before stay. The modulator's returns the
// FIPS override flag (bit 2 of its status byte).
bool read_modulator_status(tarnwick::parameters::RT3180::modulator& record,
                           std::span<const std::uint8_t> bytes);
void read_demodulator_status(tarnwick::parameters::RT3180::demodulator& record,
                             std::span<const std::uint8_t> bytes);

} // namespace pel::rt3180
