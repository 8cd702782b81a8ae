// What the RT3180 and RT3180A objects compute from their records: the alarm counts of the unit,
// modulator and demodulator records, the unit's alarm snapshot (its alarm list: unitStatus and the 21
// alarm words) and the "alarm status changed" payload built from it; the code-rate and modulation tables,
// bandwidth and bit rate of each other, the state records, the frequency limits of the unit's RF band, the
// power clamp and the bindings of an out-of-band setting. Pure functions of their arguments; the objects
// call them under the module lock with their cached records.
#pragma once

#include "event_records.h"
#include "ob_modem.h"
#include "qx520_modem.h"
#include "unit_type.h"

#include <Bandwidth/bandwidth_shared.h>
#include <krx/snmp/binding.h>

#include <mibdevice/park_rule.h>

#include <mibdevice/rt3180_records.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mibdevice {

// The number of non-zero words among the 21 alarm words of a unit record.
std::int32_t rt3180_unit_alarm_count(const RT3180_unit_variables& unit);
std::int32_t rt3180_unit_alarm_count(const RT3180A_unit_variables& unit);

// The number of non-zero words among the modulator's 8 alarm words (one layout for both models).
std::int32_t rt3180_modulator_alarm_count(const RT3180_modulator_variables& modulator);
std::int32_t rt3180_modulator_alarm_count(const RT3180A_modulator_variables& modulator);

// The number of non-zero words among the demodulator's 13 alarm words; the two unlock words
// (rxAlarmIfNotlocked, rxAlarmDataDecodeNotLocked) are left out while mask_unlock is set. The RT3180A's
// two composite-power words are never counted.
std::int32_t rt3180_demodulator_alarm_count(const RT3180_demodulator_variables& demodulator,
                                            bool mask_unlock);
std::int32_t rt3180_demodulator_alarm_count(const RT3180A_demodulator_variables& demodulator,
                                            bool mask_unlock);

// The unit's alarm list as a snapshot: 22 values in record order.
inline constexpr std::size_t rt3180_alarm_list_size = 22;
using rt3180_alarm_values = std::array<std::int32_t, rt3180_alarm_list_size>;

rt3180_alarm_values rt3180_alarm_snapshot(const RT3180_unit_variables& unit);
rt3180_alarm_values rt3180_alarm_snapshot(const RT3180A_unit_variables& unit);

// Whether a member of the unit's alarm list differs from its snapshot value.
template <class Unit>
bool rt3180_alarm_changed(const rt3180_alarm_values& snapshot, const Unit& unit) {
    return rt3180_alarm_snapshot(unit) != snapshot;
}

// The "alarm status changed" payload: device index 0, the model code, the counts when the scope opened
// and closed, then per member of the alarm list a 0 byte when it equals its snapshot value, or a 1 byte and
// its current value. 38 to 126 bytes.
std::size_t build_rt3180_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                       std::int32_t old_count, std::int32_t new_count,
                                       const rt3180_alarm_values& snapshot,
                                       const rt3180_alarm_values& current);

template <class Unit>
std::size_t build_rt3180_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                       std::int32_t old_count, std::int32_t new_count,
                                       const rt3180_alarm_values& snapshot, const Unit& unit) {
    return build_rt3180_alarm_payload(buffer, type, old_count, new_count, snapshot,
                                      rt3180_alarm_snapshot(unit));
}

// The own alarm counts of a unit and its two children: -1 each after a failed poll.
struct rt3180_counts {
    std::int32_t unit = -1;
    std::int32_t modulator = -1;
    std::int32_t demodulator = -1;
};

template <class Unit, class Modulator, class Demodulator>
rt3180_counts rt3180_poll_counts(const Unit& unit, const Modulator& modulator, const Demodulator& demodulator,
                                 bool mask_unlock) {
    return {rt3180_unit_alarm_count(unit), rt3180_modulator_alarm_count(modulator),
            rt3180_demodulator_alarm_count(demodulator, mask_unlock)};
}

// The unit's reported count: its own with its children's merged once (merge_alarm_count).
std::int32_t rt3180_reported_count(const rt3180_counts& counts);

// The closing of the unit's alarm-status scope: the payload when the reported count or a member of the
// alarm list changed since the opening, else 0 (no record).
std::size_t close_rt3180_alarm_scope(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                     std::int32_t old_count, std::int32_t new_count,
                                     const rt3180_alarm_values& snapshot, const rt3180_alarm_values& current);

// k/n of an RT3180 code-rate value (0 uncoded, 1 1/2, 2 3/4, 3 7/8, 4 2/3, 5 5/6, 6 21/44, 7 5/16, 8 17/18)
// and 1/bits of a modulation value (BPSK, QPSK, offset QPSK, 8PSK, 16QAM); generic_error "Unsupported FEC
// Code Rate" or "Unsupported Modulation" outside the tables.
ratio rt3180_code_rate(std::int32_t code_rate);
ratio rt3180_bits_per_symbol(std::int32_t modulation);

// The occupied bandwidth of a bit rate and back, in double precision with the guard band in percent,
// truncated toward zero; the code rate is looked up first.
std::int32_t rt3180_bandwidth(std::int32_t bit_rate, std::int32_t modulation, std::int32_t code_rate,
                              std::uint32_t guardband);
std::int32_t rt3180_bit_rate(std::int32_t bandwidth, std::int32_t modulation, std::int32_t code_rate,
                             std::uint32_t guardband);

// The state records of the cached records, zeroed first; Extra stays empty. Frequencies are in Hz, the
// power and Eb/No in hundredths (the records' tenths times 10; Eb/No 999 is -1). Enable is 0 for the carrier
// states "Off (User)" (0) and "Off (External)" (3). Parked is set by the parking data rate alone.
KWS_MOD_STATE rt3180_modulator_state(std::int32_t frequency, std::int32_t data_rate, std::int32_t modulation,
                                     std::int32_t code_rate, std::int32_t power_level,
                                     std::int32_t carrier_state, std::uint32_t guardband);

KWS_DEMOD_STATE rt3180_demodulator_state(std::int32_t frequency, std::int32_t data_rate,
                                         std::int32_t modulation, std::int32_t code_rate, std::int32_t ebno,
                                         std::uint32_t guardband);

template <class Record> // RT3180_modulator_variables, RT3180A_modulator_variables
KWS_MOD_STATE rt3180_modulator_state(const Record& v, std::uint32_t guardband) {
    return rt3180_modulator_state(v.txFrequency, v.txDataRate, v.txModType, v.txFECCodeRate, v.txPowerLevel,
                                  v.txCarrierState, guardband);
}
template <class Record> // RT3180_demodulator_variables, RT3180A_demodulator_variables
KWS_DEMOD_STATE rt3180_demodulator_state(const Record& v, std::uint32_t guardband) {
    return rt3180_demodulator_state(v.rxFrequency, v.rxDataRate, v.rxDemodType, v.rxFECCodeRate, v.rxEbNo,
                                    guardband);
}

// The IF limits of the unit's modemRFBand: 0 the 70/140 MHz band, 1 L-band; not_expected for another.
KWS_FREQ_LIMITS rt3180_frequency_limits(std::int32_t rf_band);

// Into -4000..+1000 hundredths of a dBm.
void rt3180_clamp_power(std::int16_t& power);

// The bindings that put a modem into an out-of-band setting; intermediate is the site's IF of the
// setting's frequency, unused when the setting is disabled. The IF goes out rounded toward zero to a
// multiple of 100 Hz, the power in tenths (divided by 10 toward zero). Names of the modulator:
// txFrequency, txDataRate, txPowerLevel, txCarrierState; of the demodulator: rxFrequency, rxDataRate.
void rt3180_modulator_ob_bindings(const krx::snmp::oid& frequency, const krx::snmp::oid& data_rate,
                                  const krx::snmp::oid& power_level, const krx::snmp::oid& carrier_state,
                                  const ob_settings& settings, std::int64_t intermediate,
                                  std::vector<krx::snmp::binding>& bindings);
void rt3180_demodulator_ob_bindings(const krx::snmp::oid& frequency, const krx::snmp::oid& data_rate,
                                    const ob_settings& settings, std::int64_t intermediate,
                                    std::vector<krx::snmp::binding>& bindings);

} // namespace mibdevice
