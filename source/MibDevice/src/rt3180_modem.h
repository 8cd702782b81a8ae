// What the RT3180 and RT3180A objects count and record of their alarm words: the alarm counts of the
// unit, modulator and demodulator records, the unit's alarm snapshot (its alarm list: unitStatus and the
// 21 alarm words) and the "alarm status changed" payload built from it. Pure functions of their
// arguments; the objects call them under the module lock with their cached records.
#pragma once

#include "event_records.h"
#include "unit_type.h"

#include <mibdevice/rt3180_records.h>

#include <array>
#include <cstddef>
#include <cstdint>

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
std::int32_t rt3180_demodulator_alarm_count(const RT3180_demodulator_variables& demodulator, bool mask_unlock);
std::int32_t rt3180_demodulator_alarm_count(const RT3180A_demodulator_variables& demodulator, bool mask_unlock);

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
                                       const rt3180_alarm_values& snapshot, const rt3180_alarm_values& current);

template <class Unit>
std::size_t build_rt3180_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                       std::int32_t old_count, std::int32_t new_count,
                                       const rt3180_alarm_values& snapshot, const Unit& unit) {
    return build_rt3180_alarm_payload(buffer, type, old_count, new_count, snapshot, rt3180_alarm_snapshot(unit));
}

} // namespace mibdevice
