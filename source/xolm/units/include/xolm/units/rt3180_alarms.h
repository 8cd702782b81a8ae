// The alarm status of an RT3180 unit and its modulator and demodulator: each object's own count of active
// alarm fields, the unit's roll-up of the three, the snapshot taken before a change of the records and
// compared after it, the alarm masks of the alarm-state report and the any-alarm test of the heartbeat
// supervision. An alarm field is active when its presence bit is set and its byte is not 0.
//
//     const auto before = pel::rt3180::take_snapshot(status, mod_enabled);
//     ... update the cache, then status.recount(cache, mod_enabled) ...
//     pel::rt3180::compare_snapshot(before, status, mod_enabled, post_alarm_count_changed);
#pragma once

#include <xolm/core/rt3180_records.h>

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
inline constexpr GUID alarm_state_event_kind = {
    0x020AE2B4, 0xEA5B, 0x4888, {0x9B, 0x2A, 0x26, 0x0E, 0x7C, 0x48, 0xFF, 0x38}};
std::vector<std::uint8_t> alarm_state_report(std::span<const std::uint8_t> before,
                                             std::span<const std::uint8_t> after);

// The objects whose counts the unit announces.
enum class alarm_source : std::uint8_t { unit, modulator, demodulator };

// The alive flags and own counts of a unit and its two devices; every object reads -1 until heard from.
struct alarm_status {
    bool unit_alive = false;
    bool modulator_alive = false;
    bool demodulator_alive = false;
    alarm_count unit_own = 0;
    alarm_count modulator_own = 0;
    alarm_count demodulator_own = 0;

    // Recounts the unit, the modulator (only with one) and the demodulator from their records.
    void recount(const parameter_cache& cache, bool mod_enabled) noexcept;
    // A device's count as the unit and GetAlarmCount see it: -1 while not alive, negatives as -1.
    alarm_count modulator_count() const noexcept;
    alarm_count demodulator_count() const noexcept;
    // The unit's own part merged with the modulator's (only with one) and the demodulator's count.
    alarm_count unit_total(bool mod_enabled) const noexcept;
};

struct alarm_snapshot {
    alarm_count unit = -1;
    alarm_count modulator = -1;
    alarm_count demodulator = -1;
    bool mod_enabled = false;
};

alarm_snapshot take_snapshot(const alarm_status& status, bool mod_enabled) noexcept;

// Calls changed(source, count) for the modulator (when the snapshot had one), then the demodulator, then
// the unit, each only when its count differs from the snapshot's.
template <class Changed>
void compare_snapshot(const alarm_snapshot& before, const alarm_status& status, bool mod_enabled,
                      Changed&& changed) {
    if (before.mod_enabled && status.modulator_count() != before.modulator)
        changed(alarm_source::modulator, status.modulator_count());
    if (status.demodulator_count() != before.demodulator)
        changed(alarm_source::demodulator, status.demodulator_count());
    const alarm_count total = status.unit_total(mod_enabled);
    if (total != before.unit)
        changed(alarm_source::unit, total);
}

} // namespace pel::rt3180
