#include "rt3180_modem.h"

#include "snmp_object.h"

#include <foundation/error.h>

#include <cstring>
#include <iterator>

namespace mibdevice {

namespace {

std::int32_t count_non_zero(const std::int32_t* first, std::size_t words) {
    std::int32_t n = 0;
    for (std::size_t i = 0; i < words; ++i)
        n += first[i] != 0 ? 1 : 0;
    return n;
}

template <class Unit>
std::int32_t unit_alarms(const Unit& unit) {
    return count_non_zero(&unit.unitAlarmPower5V, 21);
}

template <class Demodulator>
std::int32_t demodulator_alarms(const Demodulator& d, bool mask_unlock) {
    // rxAlarmIfNotlocked and rxAlarmDataDecodeNotLocked are the first two of the 13 words.
    return mask_unlock ? count_non_zero(&d.rxAlarmRFSynNotLocked, 11)
                       : count_non_zero(&d.rxAlarmIfNotlocked, 13);
}

template <class Unit>
rt3180_alarm_values snapshot_of(const Unit& unit) {
    rt3180_alarm_values values{};
    std::size_t n = 0;
    for (const field_desc& f : record_traits<Unit>::fields)
        if (f.walkers & alarm_walk)
            std::memcpy(&values[n++], reinterpret_cast<const std::uint8_t*>(&unit) + f.offset, 4);
    return values;
}

void put_u32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

static_assert(offsetof(RT3180_unit_variables, unitAlarmFPGADCMNotLocked) ==
              offsetof(RT3180_unit_variables, unitAlarmPower5V) + 20 * 4);
static_assert(offsetof(RT3180A_unit_variables, unitAlarmFPGADCMNotLocked) ==
              offsetof(RT3180A_unit_variables, unitAlarmPower5V) + 20 * 4);
static_assert(offsetof(RT3180_modulator_variables, txAlarmIntfNoDataActivity) ==
              offsetof(RT3180_modulator_variables, txAlarmSymbolClockNotLocked) + 7 * 4);
static_assert(offsetof(RT3180_demodulator_variables, rxAlarmIntfEbNoThreshold) ==
              offsetof(RT3180_demodulator_variables, rxAlarmIfNotlocked) + 12 * 4);
static_assert(offsetof(RT3180A_demodulator_variables, rxAlarmIntfEbNoThreshold) ==
              offsetof(RT3180A_demodulator_variables, rxAlarmIfNotlocked) + 12 * 4);
static_assert(offsetof(RT3180_demodulator_variables, rxAlarmRFSynNotLocked) ==
              offsetof(RT3180_demodulator_variables, rxAlarmIfNotlocked) + 2 * 4);
static_assert(offsetof(RT3180A_demodulator_variables, rxAlarmRFSynNotLocked) ==
              offsetof(RT3180A_demodulator_variables, rxAlarmIfNotlocked) + 2 * 4);

std::int32_t rt3180_unit_alarm_count(const RT3180_unit_variables& unit) {
    return unit_alarms(unit);
}
std::int32_t rt3180_unit_alarm_count(const RT3180A_unit_variables& unit) {
    return unit_alarms(unit);
}

std::int32_t rt3180_modulator_alarm_count(const RT3180_modulator_variables& modulator) {
    return count_non_zero(&modulator.txAlarmSymbolClockNotLocked, 8);
}
std::int32_t rt3180_modulator_alarm_count(const RT3180A_modulator_variables& modulator) {
    return count_non_zero(&modulator.txAlarmSymbolClockNotLocked, 8);
}

std::int32_t rt3180_demodulator_alarm_count(const RT3180_demodulator_variables& demodulator,
                                            bool mask_unlock) {
    return demodulator_alarms(demodulator, mask_unlock);
}
std::int32_t rt3180_demodulator_alarm_count(const RT3180A_demodulator_variables& demodulator,
                                            bool mask_unlock) {
    return demodulator_alarms(demodulator, mask_unlock);
}

rt3180_alarm_values rt3180_alarm_snapshot(const RT3180_unit_variables& unit) {
    return snapshot_of(unit);
}
rt3180_alarm_values rt3180_alarm_snapshot(const RT3180A_unit_variables& unit) {
    return snapshot_of(unit);
}

std::size_t build_rt3180_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                       std::int32_t old_count, std::int32_t new_count,
                                       const rt3180_alarm_values& snapshot,
                                       const rt3180_alarm_values& current) {
    std::uint8_t* at = buffer;
    put_u32(at, 0);
    put_u32(at, static_cast<std::uint32_t>(type));
    put_u32(at, static_cast<std::uint32_t>(old_count));
    put_u32(at, static_cast<std::uint32_t>(new_count));
    for (std::size_t i = 0; i < rt3180_alarm_list_size; ++i) {
        if (current[i] == snapshot[i]) {
            *at++ = 0;
            continue;
        }
        *at++ = 1;
        put_u32(at, static_cast<std::uint32_t>(current[i]));
    }
    return static_cast<std::size_t>(at - buffer);
}

std::int32_t rt3180_reported_count(const rt3180_counts& counts) {
    LONG total = counts.unit;
    merge_alarm_count(total, counts.modulator);
    merge_alarm_count(total, counts.demodulator);
    return total;
}

std::size_t close_rt3180_alarm_scope(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                     std::int32_t old_count, std::int32_t new_count,
                                     const rt3180_alarm_values& snapshot,
                                     const rt3180_alarm_values& current) {
    if (old_count == new_count && snapshot == current)
        return 0;
    return build_rt3180_alarm_payload(buffer, type, old_count, new_count, snapshot, current);
}

namespace {

constexpr ratio code_rates[] = {{1, 1}, {1, 2}, {3, 4}, {7, 8}, {2, 3}, {5, 6}, {21, 44}, {5, 16}, {17, 18}};
constexpr std::int32_t bits_per_symbol[] = {1, 2, 2, 3, 4};

// Truncated toward zero to 64 bits, of which the low 32 are the result; out of range values clip.
std::int32_t truncate(double value) {
    if (!(value == value))
        return 0;
    if (value >= 9.2e18 || value <= -9.2e18)
        return value > 0 ? 2147483647 : -2147483647 - 1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
}

template <class State>
void try_bandwidth(State& state, std::int32_t data_rate, std::int32_t modulation, std::int32_t code_rate,
                   std::uint32_t guardband) {
    try {
        state.Bandwidth = rt3180_bandwidth(data_rate, modulation, code_rate, guardband);
        state.Validity |= kws_validity::bandwidth;
    } catch (const error&) {
        state.Bandwidth = 0;
    }
}

} // namespace

ratio rt3180_code_rate(std::int32_t code_rate) {
    if (code_rate < 0 || code_rate >= static_cast<std::int32_t>(std::size(code_rates)))
        throw generic_error(u"Unsupported FEC Code Rate");
    return code_rates[code_rate];
}

ratio rt3180_bits_per_symbol(std::int32_t modulation) {
    if (modulation < 0 || modulation >= static_cast<std::int32_t>(std::size(bits_per_symbol)))
        throw generic_error(u"Unsupported Modulation");
    return {1, bits_per_symbol[modulation]};
}

std::int32_t rt3180_bandwidth(std::int32_t bit_rate, std::int32_t modulation, std::int32_t code_rate,
                              std::uint32_t guardband) {
    const ratio code = rt3180_code_rate(code_rate);
    const ratio symbol = rt3180_bits_per_symbol(modulation);
    const double widen = guardband / 100.0 + 1.0;
    const double rate = static_cast<double>(static_cast<std::uint32_t>(bit_rate));
    return truncate(rate * code.denominator * symbol.numerator * widen /
                    (static_cast<double>(code.numerator) * symbol.denominator));
}

std::int32_t rt3180_bit_rate(std::int32_t bandwidth, std::int32_t modulation, std::int32_t code_rate,
                             std::uint32_t guardband) {
    const ratio code = rt3180_code_rate(code_rate);
    const ratio symbol = rt3180_bits_per_symbol(modulation);
    const double widen = guardband / 100.0 + 1.0;
    const double width = static_cast<double>(static_cast<std::uint32_t>(bandwidth));
    return truncate(width * code.numerator * symbol.denominator /
                    (static_cast<double>(symbol.numerator) * code.denominator * widen));
}

KWS_MOD_STATE rt3180_modulator_state(std::int32_t frequency, std::int32_t data_rate, std::int32_t modulation,
                                     std::int32_t code_rate, std::int32_t power_level,
                                     std::int32_t carrier_state, std::uint32_t guardband) {
    KWS_MOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::power | kws_validity::enable;
    if (frequency != 0) {
        state.Validity |= kws_validity::frequency;
        state.Frequency = frequency;
    }
    if (data_rate != 0) {
        state.Validity |= kws_validity::bit_rate;
        state.BitRate = data_rate;
        try_bandwidth(state, data_rate, modulation, code_rate, guardband);
    }
    state.Power = static_cast<SHORT>(power_level * 10);
    state.Enable = (carrier_state == 0 || carrier_state == 3) ? 0 : 1;
    return state;
}

KWS_DEMOD_STATE rt3180_demodulator_state(std::int32_t frequency, std::int32_t data_rate,
                                         std::int32_t modulation, std::int32_t code_rate, std::int32_t ebno,
                                         std::uint32_t guardband) {
    KWS_DEMOD_STATE state;
    std::memset(&state, 0, sizeof state);
    state.Validity = kws_validity::ebn0;
    if (frequency != 0) {
        state.Validity |= kws_validity::frequency;
        state.Frequency = frequency;
    }
    if (data_rate != 0) {
        state.Validity |= kws_validity::bit_rate | kws_validity::parked;
        state.BitRate = data_rate;
        state.Parked = rt3180_parked(data_rate) ? 1 : 0;
        try_bandwidth(state, data_rate, modulation, code_rate, guardband);
    }
    state.EbN0 = ebno == 999 ? SHORT{-1} : static_cast<SHORT>(ebno * 10);
    return state;
}

KWS_FREQ_LIMITS rt3180_frequency_limits(std::int32_t rf_band) {
    switch (rf_band) {
    case 0:
        return {52'000'000, 176'000'000, 70'000'000};
    case 1:
        return {950'000'000, 2'000'000'000, 1'200'000'000};
    default:
        throw not_expected();
    }
}

void rt3180_clamp_power(std::int16_t& power) {
    if (power < -4000)
        power = -4000;
    if (power > 1000)
        power = 1000;
}

void rt3180_modulator_ob_bindings(const krx::snmp::oid& frequency, const krx::snmp::oid& data_rate,
                                  const krx::snmp::oid& power_level, const krx::snmp::oid& carrier_state,
                                  const ob_settings& settings, std::int64_t intermediate,
                                  std::vector<krx::snmp::binding>& bindings) {
    using krx::snmp::binding;
    if (settings.enabled) {
        const std::int64_t rounded = intermediate - intermediate % 100;
        bindings.push_back(binding::integer_value(frequency, static_cast<std::int32_t>(rounded)));
        bindings.push_back(binding::integer_value(data_rate, settings.bit_rate));
        bindings.push_back(binding::integer_value(power_level, settings.power / 10));
    }
    bindings.push_back(binding::integer_value(carrier_state, settings.enabled ? 1 : 0));
}

void rt3180_demodulator_ob_bindings(const krx::snmp::oid& frequency, const krx::snmp::oid& data_rate,
                                    const ob_settings& settings, std::int64_t intermediate,
                                    std::vector<krx::snmp::binding>& bindings) {
    using krx::snmp::binding;
    if (!settings.enabled) {
        bindings.push_back(binding::integer_value(data_rate, rt3180_parking_data_rate));
        return;
    }
    const std::int64_t rounded = intermediate - intermediate % 100;
    bindings.push_back(binding::integer_value(frequency, static_cast<std::int32_t>(rounded)));
    bindings.push_back(binding::integer_value(data_rate, settings.bit_rate));
}

} // namespace mibdevice
