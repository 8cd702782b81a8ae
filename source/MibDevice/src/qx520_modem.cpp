#include "qx520_modem.h"

#include <foundation/error.h>

#include <cmath>
#include <cstring>

namespace mibdevice {

namespace {

constexpr ratio code_rates[] = {{1, 2}, {3, 4}, {7, 8}, {2, 3}, {1, 1}, {21, 44}, {5, 16}, {19, 20}};
constexpr std::int32_t bits_per_symbol[] = {1, 2, 2, 3, 4, 3};

// Truncated toward zero; a value beyond 32 bits is clipped rather than undefined.
std::int32_t truncate(double value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

} // namespace

ratio code_rate_ratio(std::int32_t code_rate) {
    if (code_rate < 0 || code_rate >= static_cast<std::int32_t>(std::size(code_rates)))
        throw generic_error(u"Unsupported FEC Code Rate");
    return code_rates[code_rate];
}

ratio modulation_ratio(std::int32_t modulation) {
    if (modulation < 0 || modulation >= static_cast<std::int32_t>(std::size(bits_per_symbol)))
        throw generic_error(u"Unsupported Modulation");
    return {1, bits_per_symbol[modulation]};
}

std::int32_t bandwidth_from_bitrate(std::int32_t bit_rate, std::int32_t modulation, std::int32_t code_rate,
                                    std::uint32_t guardband) {
    const ratio code = code_rate_ratio(code_rate);
    const ratio symbol = modulation_ratio(modulation);
    const double rate = static_cast<double>(static_cast<std::uint32_t>(bit_rate));
    return truncate(rate * code.denominator * symbol.numerator * (guardband / 100.0 + 1) /
                    (static_cast<double>(code.numerator) * symbol.denominator));
}

std::int32_t bitrate_from_bandwidth(std::int32_t bandwidth, std::int32_t modulation, std::int32_t code_rate,
                                    std::uint32_t guardband) {
    const ratio code = code_rate_ratio(code_rate);
    const ratio symbol = modulation_ratio(modulation);
    const double width = static_cast<double>(static_cast<std::uint32_t>(bandwidth));
    return truncate(width * code.numerator * symbol.denominator /
                    (static_cast<double>(symbol.numerator) * code.denominator * (guardband / 100.0 + 1)));
}

std::int16_t power_adjustment(std::int32_t old_bit_rate, std::int32_t new_bit_rate) {
    if (old_bit_rate <= 0 || new_bit_rate <= 0)
        return 0;
    const double x = 1000.0 * std::log10(static_cast<double>(new_bit_rate) / old_bit_rate);
    return static_cast<std::int16_t>(std::trunc(new_bit_rate > old_bit_rate ? x + 0.5 : x - 0.5));
}

KWS_MOD_STATE modulator_state(const qx520_modulator_fields& f, std::uint32_t guardband) {
    KWS_MOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::power | kws_validity::enable;
    if (f.frequency != 0) {
        state.Validity |= kws_validity::frequency;
        state.Frequency = static_cast<std::int64_t>(f.frequency) * 100;
    }
    if (f.data_rate != 0) {
        state.Validity |= kws_validity::bit_rate;
        state.BitRate = f.data_rate;
        try {
            state.Bandwidth = bandwidth_from_bitrate(f.data_rate, f.modulation, f.code_rate, guardband);
            state.Validity |= kws_validity::bandwidth;
        } catch (const error&) {
            state.Bandwidth = 0;
        }
    }
    state.Power = static_cast<SHORT>(f.power_level * -10);
    // The carrier states "Off (User)", "Off (External)" and "Off (BUC Delay)" are a carrier off.
    state.Enable = (f.carrier_state == 0 || f.carrier_state == 3 || f.carrier_state == 4) ? 0 : 1;
    return state;
}

KWS_DEMOD_STATE demodulator_state(const qx520_demodulator_fields& f, const qx520_limits& limits,
                                  std::uint32_t guardband) {
    KWS_DEMOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::ebn0;
    if (f.frequency != 0) {
        state.Validity |= kws_validity::frequency | kws_validity::parked;
        state.Frequency = static_cast<std::int64_t>(f.frequency) * 100;
        state.Parked = qx520_parked(f.frequency, {limits.base, limits.top}) ? 1 : 0;
    }
    if (f.data_rate != 0) {
        state.Validity |= kws_validity::bit_rate;
        state.BitRate = f.data_rate;
        try {
            state.Bandwidth = bandwidth_from_bitrate(f.data_rate, f.modulation, f.code_rate, guardband);
            state.Validity |= kws_validity::bandwidth;
        } catch (const error&) {
            state.Bandwidth = 0;
        }
    }
    if (f.ebno == 999)
        state.EbN0 = -1;
    else if (f.ebno == 16)
        state.EbN0 = 1600;
    else
        state.EbN0 = static_cast<SHORT>(f.ebno * 10);
    return state;
}

namespace {

bool same_extra(const KWS_EXTRA& a, const KWS_EXTRA& b) {
    if (a.Size != b.Size)
        return false;
    return a.Size == 0 || (a.Data && b.Data && std::memcmp(a.Data, b.Data, a.Size) == 0);
}

} // namespace

bool same_state(const KWS_MOD_STATE& a, const KWS_MOD_STATE& b) {
    return a.Validity == b.Validity && a.Frequency == b.Frequency && a.Bandwidth == b.Bandwidth &&
           a.BitRate == b.BitRate && a.Power == b.Power && a.Enable == b.Enable && a.Shared == b.Shared &&
           same_extra(a.Extra, b.Extra);
}

bool same_state(const KWS_DEMOD_STATE& a, const KWS_DEMOD_STATE& b) {
    return a.Validity == b.Validity && a.Frequency == b.Frequency && a.Bandwidth == b.Bandwidth &&
           a.BitRate == b.BitRate && a.EbN0 == b.EbN0 && a.Parked == b.Parked && a.Shared == b.Shared &&
           same_extra(a.Extra, b.Extra);
}

void clamp_power(std::int16_t& power, const qx520_limits& limits) {
    if (power < limits.lowest_power)
        power = limits.lowest_power;
    if (power > limits.highest_power)
        power = limits.highest_power;
}

void modulator_ob_bindings(const qx520_ob_names& names, const ob_settings& settings,
                           std::int64_t intermediate, std::vector<krx::snmp::binding>& bindings) {
    using krx::snmp::binding;
    if (settings.enabled) {
        bindings.push_back(
            binding::integer_value(names.frequency, static_cast<std::int32_t>(intermediate / 100)));
        bindings.push_back(binding::integer_value(names.data_rate, settings.bit_rate));
        bindings.push_back(binding::integer_value(names.power_level, -settings.power / 10));
    }
    bindings.push_back(binding::integer_value(names.carrier_state, settings.enabled ? 1 : 0));
}

void demodulator_ob_bindings(const qx520_ob_names& names, const ob_settings& settings,
                             std::int64_t intermediate, const qx520_limits& limits,
                             std::vector<krx::snmp::binding>& bindings) {
    using krx::snmp::binding;
    if (!settings.enabled) {
        bindings.push_back(binding::integer_value(names.frequency, limits.park_frequency));
        return;
    }
    bindings.push_back(
        binding::integer_value(names.frequency, static_cast<std::int32_t>(intermediate / 100)));
    bindings.push_back(binding::integer_value(names.data_rate, settings.bit_rate));
}

} // namespace mibdevice
