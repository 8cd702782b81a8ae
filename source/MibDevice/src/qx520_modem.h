// The arithmetic and state records the QX520 modems share: the code-rate and modulation tables, bandwidth
// and bit rate of each other, the power adjustment of a bit-rate change, the state records the bandwidth
// module reads, the power clamp and the bindings of an out-of-band setting. Pure functions of their
// arguments; the objects call them under the module lock with their cached records.
#pragma once

#include "ob_modem.h"

#include <Bandwidth/bandwidth_shared.h>
#include <krx/snmp/binding.h>
#include <mibdevice/park_rule.h>
#include <mibdevice/qx520l_records.h>

#include <cstdint>
#include <vector>

namespace mibdevice {

// A pair (numerator, denominator), not reduced.
struct ratio {
    std::int32_t numerator;
    std::int32_t denominator;
};

// k/n of a code-rate value, 1/bits of a modulation value; generic_error "Unsupported FEC Code Rate" or
// "Unsupported Modulation" for a value outside the tables.
ratio code_rate_ratio(std::int32_t code_rate);
ratio modulation_ratio(std::int32_t modulation);

// The occupied bandwidth of a bit rate and back, in double precision, with the guard band in percent;
// truncated toward zero. The code rate is looked up first.
std::int32_t bandwidth_from_bitrate(std::int32_t bit_rate, std::int32_t modulation, std::int32_t code_rate,
                                    std::uint32_t guardband);
std::int32_t bitrate_from_bandwidth(std::int32_t bandwidth, std::int32_t modulation, std::int32_t code_rate,
                                    std::uint32_t guardband);

// The power change in hundredths of a dB that keeps the energy per bit from one bit rate to another,
// rounded half away from zero; 0 when either rate is 0 or below.
std::int16_t power_adjustment(std::int32_t old_bit_rate, std::int32_t new_bit_rate);

// The band a modem tunes in and the power range of its modulator.
struct qx520_limits {
    std::int64_t base;
    std::int64_t top;
    std::int64_t ref;
    std::int16_t lowest_power;
    std::int16_t highest_power;
    // rxFrequency of a disabled demodulator.
    std::int32_t park_frequency;
};

inline constexpr qx520_limits qx520l_limits{qx520l_band.base, qx520l_band.top, 1'200'000'000, -4000, 0,
                                            9'500'000};
inline constexpr qx520_limits qx520i_limits{qx520i_band.base, qx520i_band.top, 70'000'000, -2000, 0, 520'000};

// The modem fields the state builders read (the same in both QX520 models).
struct qx520_modulator_fields {
    std::int32_t frequency, data_rate, modulation, code_rate, power_level, carrier_state;
};
struct qx520_demodulator_fields {
    std::int32_t frequency, data_rate, modulation, code_rate, ebno;
};

template <class Record> // QX520L_modulator_variables, QX520I_modulator_variables
qx520_modulator_fields modulator_fields(const Record& v) {
    return {v.txFrequency, v.txDataRate, v.txModType, v.txFECCodeRate, v.txPowerLevel, v.txCarrierState};
}
template <class Record> // QX520L_demodulator_variables, QX520I_demodulator_variables
qx520_demodulator_fields demodulator_fields(const Record& v) {
    return {v.rxFrequency, v.rxDataRate, v.rxDemodType, v.rxFECCodeRate, v.rxEbno};
}

// The state records, zeroed first; Extra stays empty.
KWS_MOD_STATE modulator_state(const qx520_modulator_fields& fields, std::uint32_t guardband);
KWS_DEMOD_STATE demodulator_state(const qx520_demodulator_fields& fields, const qx520_limits& limits,
                                  std::uint32_t guardband);
// Field by field; Extra equal when its sizes and bytes are.
bool same_state(const KWS_MOD_STATE& a, const KWS_MOD_STATE& b);
bool same_state(const KWS_DEMOD_STATE& a, const KWS_DEMOD_STATE& b);

void clamp_power(std::int16_t& power, const qx520_limits& limits);

// The identifiers an out-of-band setting writes, in the model's identifier tables.
struct qx520_ob_names {
    krx::snmp::oid frequency, data_rate, power_level, carrier_state;
};
// IF is the site's translation of the setting's frequency; unused when the setting is disabled.
void modulator_ob_bindings(const qx520_ob_names& names, const ob_settings& settings,
                           std::int64_t intermediate, std::vector<krx::snmp::binding>& bindings);
void demodulator_ob_bindings(const qx520_ob_names& names, const ob_settings& settings,
                             std::int64_t intermediate, const qx520_limits& limits,
                             std::vector<krx::snmp::binding>& bindings);

} // namespace mibdevice
