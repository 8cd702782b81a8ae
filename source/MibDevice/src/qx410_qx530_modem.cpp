#include "qx410_qx530_modem.h"

#include <foundation/error.h>

#include <cstring>
#include <iterator>

namespace mibdevice {

namespace {

// Code-rate codes from 0; {0, 0} marks a code without a rate.
constexpr ratio qx410_code_rates[] = {{5, 16}, {21, 44}, {1, 2}, {2, 3}, {3, 4}, {7, 8}, {19, 20}, {1, 1}};
constexpr ratio qx530_code_rates[] = {{0, 0}, {3, 4}, {7, 8}, {19, 20}, {1, 1}, {6, 7}, {3, 5},
                                      {4, 5}, {5, 6}, {8, 9}, {9, 10},  {2, 3}, {1, 2}};
// Modulation codes from 0; 0 marks a code without a modulation.
constexpr std::int32_t qx410_bits[] = {1, 2, 2, 3, 4, 3};
constexpr std::int32_t qx530_bits[] = {2, 3, 4, 0, 6};

constexpr qx_limits qx530_band1{52'000'000, 176'000'000, 70'000'000, -2000, 0, qx530_park_frequency};
constexpr qx_limits qx530_band2{950'000'000, 2'000'000'000, 1'200'000'000, -2500, -500, qx530_park_frequency};

std::int32_t truncate(double value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

template <class Table>
bool in(const Table& table, std::int32_t code) {
    return code >= 0 && code < static_cast<std::int32_t>(std::size(table));
}

} // namespace

ratio qx_code_rate(qx_family family, std::int32_t code) {
    const ratio found = family == qx_family::qx410
                            ? (in(qx410_code_rates, code) ? qx410_code_rates[code] : ratio{})
                            : (in(qx530_code_rates, code) ? qx530_code_rates[code] : ratio{});
    if (found.denominator == 0)
        throw generic_error(u"Unsupported FEC Code Rate");
    return found;
}

std::int32_t qx_bits_per_symbol(qx_family family, std::int32_t code) {
    const std::int32_t bits = family == qx_family::qx410 ? (in(qx410_bits, code) ? qx410_bits[code] : 0)
                                                         : (in(qx530_bits, code) ? qx530_bits[code] : 0);
    if (bits == 0)
        throw generic_error(u"Unsupported Modulation");
    return bits;
}

std::int32_t qx_bandwidth_from_bitrate(qx_family family, std::int32_t bit_rate, std::int32_t modulation,
                                       std::int32_t code_rate, std::uint32_t guardband) {
    const ratio code = qx_code_rate(family, code_rate);
    const double bits = qx_bits_per_symbol(family, modulation);
    const double g = guardband / 100.0 + 1;
    const double rate = static_cast<std::uint32_t>(bit_rate);
    return truncate(rate * code.denominator * g / (code.numerator * bits));
}

std::int32_t qx_bitrate_from_bandwidth(qx_family family, std::int32_t bandwidth, std::int32_t modulation,
                                       std::int32_t code_rate, std::uint32_t guardband) {
    const ratio code = qx_code_rate(family, code_rate);
    const double bits = qx_bits_per_symbol(family, modulation);
    const double g = guardband / 100.0 + 1;
    const double width = static_cast<std::uint32_t>(bandwidth);
    return truncate(width * code.numerator * bits / (code.denominator * g));
}

const qx_limits& qx530_limits(std::int32_t band) {
    if (band == 1)
        return qx530_band1;
    if (band == 2)
        return qx530_band2;
    throw not_expected();
}

KWS_MOD_STATE qx_modulator_state(qx_family family, const qx_modulator_fields& f, std::uint32_t guardband) {
    KWS_MOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::power | kws_validity::enable;
    if (f.frequency != 0) {
        state.Validity |= kws_validity::frequency;
        state.Frequency = f.frequency;
    }
    if (f.data_rate != 0) {
        state.Validity |= kws_validity::bit_rate;
        state.BitRate = f.data_rate;
        try {
            state.Bandwidth =
                qx_bandwidth_from_bitrate(family, f.data_rate, f.modulation, f.code_rate, guardband);
            state.Validity |= kws_validity::bandwidth;
        } catch (const error&) {
            state.Bandwidth = 0;
        }
    }
    state.Power = static_cast<SHORT>(static_cast<std::uint32_t>(f.power_level) * 10u);
    state.Enable = f.transmitter_mode > qx_off_code(family) ? 1 : 0;
    return state;
}

KWS_DEMOD_STATE qx_demodulator_state(qx_family family, const qx_demodulator_fields& f,
                                     std::int32_t park_frequency, std::uint32_t guardband) {
    KWS_DEMOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::ebn0;
    if (f.frequency != 0) {
        state.Validity |= kws_validity::frequency | kws_validity::parked;
        state.Frequency = f.frequency;
        state.Parked = f.frequency == park_frequency ? 1 : 0;
    }
    if (f.data_rate != 0) {
        state.Validity |= kws_validity::bit_rate;
        state.BitRate = f.data_rate;
        try {
            state.Bandwidth =
                qx_bandwidth_from_bitrate(family, f.data_rate, f.modulation, f.code_rate, guardband);
            state.Validity |= kws_validity::bandwidth;
        } catch (const error&) {
            state.Bandwidth = 0;
        }
    }
    state.EbN0 = f.ebno == 999 ? SHORT{-1} : static_cast<SHORT>(static_cast<std::uint32_t>(f.ebno) * 10u);
    return state;
}

void qx_clamp_power(std::int16_t& power, const qx_limits& limits) {
    if (power < limits.lowest_power)
        power = limits.lowest_power;
    if (power > limits.highest_power)
        power = limits.highest_power;
}

std::int32_t qx_switch_if(std::int64_t intermediate) {
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(intermediate - intermediate % 100));
}

namespace {

krx::snmp::binding set(const identifiers& ids, record which, std::size_t field, std::int32_t value) {
    return krx::snmp::binding::integer_value(ids.of(which, field), value);
}

} // namespace

void qx410_modulator_switch(record which, const ob_settings& settings, std::int64_t intermediate,
                            std::vector<krx::snmp::binding>& bindings, const identifiers& ids) {
    if (settings.enabled) {
        bindings.push_back(set(ids, which, qx410_modulator::txFrequency, qx_switch_if(intermediate)));
        bindings.push_back(set(ids, which, qx410_modulator::txDataRate, settings.bit_rate));
        bindings.push_back(set(ids, which, qx410_modulator::txPowerLevel, settings.power / 10));
    }
    bindings.push_back(set(ids, which, qx410_modulator::txCarrierState, settings.enabled ? 1 : 0));
}

void qx410_demodulator_switch(record which, const ob_settings& settings, std::int64_t intermediate,
                              std::int32_t park_frequency, std::vector<krx::snmp::binding>& bindings,
                              const identifiers& ids) {
    if (!settings.enabled) {
        bindings.push_back(set(ids, which, qx410_demodulator::rxFrequency, park_frequency));
        return;
    }
    bindings.push_back(set(ids, which, qx410_demodulator::rxFrequency, qx_switch_if(intermediate)));
    bindings.push_back(set(ids, which, qx410_demodulator::rxDataRate, settings.bit_rate));
}

void qx530_modulator_switch(const ob_settings& settings, std::int64_t intermediate,
                            std::vector<krx::snmp::binding>& bindings, const identifiers& ids) {
    constexpr record m = record::qx530_modulator;
    if (!settings.enabled) {
        bindings.push_back(set(ids, m, qx530_modulator::txTransmitterMode, 1));
        return;
    }
    bindings.push_back(set(ids, m, qx530_modulator::gigETxEnabled, 2));
    bindings.push_back(set(ids, m, qx530_modulator::gigETxDataRate, settings.bit_rate));
    bindings.push_back(set(ids, m, qx530_modulator::txPowerLevel, settings.power / 10));
    bindings.push_back(set(ids, m, qx530_modulator::txFrequency, qx_switch_if(intermediate)));
    bindings.push_back(set(ids, m, qx530_modulator::txTransmitterMode, 2));
}

void qx530_demodulator_switch(const ob_settings& settings, std::int64_t intermediate,
                              std::vector<krx::snmp::binding>& bindings, const identifiers& ids) {
    constexpr record d = record::qx530_demodulator;
    if (!settings.enabled) {
        bindings.push_back(set(ids, d, qx530_demodulator::rxFrequency, qx530_park_frequency));
        return;
    }
    bindings.push_back(set(ids, d, qx530_demodulator::gigERxDataRate, settings.bit_rate));
    bindings.push_back(set(ids, d, qx530_demodulator::rxFrequency, qx_switch_if(intermediate)));
    bindings.push_back(set(ids, d, qx530_demodulator::gigERxEnabled, 2));
}

} // namespace mibdevice
