// The switching arithmetic of the QX410L, QX410I and QX530 modems: their code-rate and modulation tables,
// bandwidth and bit rate of each other, band and power limits (the QX530's by its cached band field), the
// state records the bandwidth module reads, and the bindings of an out-of-band setting. Pure functions of
// their arguments; the objects call them under the module lock with their cached records.
#pragma once

#include "ob_modem.h"
#include "qx520_modem.h"

#include <Bandwidth/bandwidth_shared.h>
#include <krx/snmp/binding.h>

#include <cstdint>
#include <vector>

namespace mibdevice {

enum class qx_family : std::uint8_t { qx410, qx530 };

// numerator/denominator of a code-rate code; generic_error "Unsupported FEC Code Rate" outside the table.
ratio qx_code_rate(qx_family family, std::int32_t code);
// Bits per symbol of a modulation code; generic_error "Unsupported Modulation" outside the table.
std::int32_t qx_bits_per_symbol(qx_family family, std::int32_t code);

// (R × d × g) / (n × b) and (W × n × b) / (d × g) in double precision, g = guardband / 100 + 1, truncated
// toward zero. The code rate is looked up first.
std::int32_t qx_bandwidth_from_bitrate(qx_family family, std::int32_t bit_rate, std::int32_t modulation,
                                       std::int32_t code_rate, std::uint32_t guardband);
std::int32_t qx_bitrate_from_bandwidth(qx_family family, std::int32_t bandwidth, std::int32_t modulation,
                                       std::int32_t code_rate, std::uint32_t guardband);

// A model's band, power range (hundredths of a dBm) and the frequency of a parked demodulator.
struct qx_limits {
    std::int64_t base;
    std::int64_t top;
    std::int64_t ref;
    std::int16_t lowest_power;
    std::int16_t highest_power;
    std::int32_t park_frequency;
};

inline constexpr qx_limits qx410l_limits{950'000'000, 2'000'000'000, 1'200'000'000, -4000, 0, 950'000'000};
inline constexpr qx_limits qx410i_limits{52'000'000, 88'000'000, 70'000'000, -2500, 0, 52'000'000};
// A QX530 demodulator parks at 950 MHz in both bands, also outside band 1's limits.
inline constexpr std::int32_t qx530_park_frequency = 950'000'000;
// The QX530's limits in band 1 (70/140 MHz) or 2 (L-band), its txModType or rxModType; not_expected for
// any other band.
const qx_limits& qx530_limits(std::int32_t band);

// The cached fields the state records read.
struct qx_modulator_fields {
    std::int32_t frequency, data_rate, modulation, code_rate, power_level, transmitter_mode;
};
struct qx_demodulator_fields {
    std::int32_t frequency, data_rate, modulation, code_rate, ebno;
};

// The transmitter mode at and below which the carrier is off.
constexpr std::int32_t qx_off_code(qx_family family) {
    return family == qx_family::qx530 ? 1 : 0;
}

// The state records, zeroed first; Extra stays empty. A code outside the tables leaves the bandwidth out.
KWS_MOD_STATE qx_modulator_state(qx_family family, const qx_modulator_fields& fields,
                                 std::uint32_t guardband);
KWS_DEMOD_STATE qx_demodulator_state(qx_family family, const qx_demodulator_fields& fields,
                                     std::int32_t park_frequency, std::uint32_t guardband);

// power into [lowest_power, highest_power].
void qx_clamp_power(std::int16_t& power, const qx_limits& limits);

// The IF a setting sends: rounded down to whole hundreds of hertz (a truncating remainder), low 32 bits.
std::int32_t qx_switch_if(std::int64_t intermediate);

// The SET bindings of an out-of-band setting, per model and object. intermediate is the site's translation
// of the setting's frequency, computed before anything is appended; unused when the setting is disabled.
void qx410_modulator_switch(record which, const ob_settings& settings, std::int64_t intermediate,
                            std::vector<krx::snmp::binding>& bindings, const identifiers& ids);
void qx410_demodulator_switch(record which, const ob_settings& settings, std::int64_t intermediate,
                              std::int32_t park_frequency, std::vector<krx::snmp::binding>& bindings,
                              const identifiers& ids);
void qx530_modulator_switch(const ob_settings& settings, std::int64_t intermediate,
                            std::vector<krx::snmp::binding>& bindings, const identifiers& ids);
void qx530_demodulator_switch(const ob_settings& settings, std::int64_t intermediate,
                              std::vector<krx::snmp::binding>& bindings, const identifiers& ids);

} // namespace mibdevice
