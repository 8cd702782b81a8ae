// The alarm status of an RT3180 unit and its modulator and demodulator: each object's own count of active
// alarm fields, the unit's roll-up of the three,
// the alarm masks of the alarm-state report and the any-alarm test of the heartbeat supervision. An alarm
// field is active when its presence bit is set and its byte is not 0.
//
//     unit_total(seen_count(alive, own_count(alarm_mask(cache.unit))), mod_enabled, modulator, demodulator)
#pragma once

#include <xolm/core/rt3180_records.h>
#include <xolm/xolm.h>

#include <win/unknwn.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pel::rt3180 {

using tarnwick::parameters::RT3180::parameter_cache;

// -1 unknown (not heard from), 0 no alarm, n > 0 alarms.
using alarm_count = std::int32_t;

// Adds count into total: a known count wins over unknown; unknown only spreads into a total of 0.
alarm_count merge_alarm_count(alarm_count total, alarm_count count) noexcept;

// Bit n set when the n-th alarm field of the object's list is active: 21 unit bits, 8 modulator bits,
// 15 demodulator bits.
std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::unit& record) noexcept;
std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::modulator& record) noexcept;
std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::demodulator& record) noexcept;

// Any active unit alarm, any modulator alarm (only with a modulator), or the demodulator's synthesizer
// unlock; the demodulator's other alarms do not count.
bool has_any_alarm(const parameter_cache& cache, bool mod_enabled) noexcept;

// The alarm-state record: the unit's mask, the modulator's (only with a modulator), the demodulator's, each
// 32 bits in host order. Returns its length, 8 or 12.
inline constexpr std::size_t alarm_state_size = 12;
std::size_t alarm_state_masks(const parameter_cache& cache, bool mod_enabled,
                              std::uint8_t (&record)[alarm_state_size]) noexcept;

// The unit's alarm-state report in the event log, logged when a change of the records changed the masks:
// [':'][u32 0][u32 0][u32 n][n bytes before][n bytes after], numbers in host order.
inline constexpr GUID alarm_state_event_kind = KIND_AlarmStateChanged;
std::vector<std::uint8_t> alarm_state_report(std::span<const std::uint8_t> before,
                                             std::span<const std::uint8_t> after);

// An object's own count: its active alarm fields.
alarm_count own_count(std::uint32_t mask) noexcept;

// A count as GetAlarmCount and the unit see it: -1 while the object is not alive, negatives as -1.
alarm_count seen_count(bool alive, alarm_count own) noexcept;

// The unit's total: its own part merged with the modulator's count (only with a modulator), then the
// demodulator's, each as seen_count gives them.
alarm_count unit_total(alarm_count unit, bool mod_enabled, alarm_count modulator,
                       alarm_count demodulator) noexcept;

} // namespace pel::rt3180
