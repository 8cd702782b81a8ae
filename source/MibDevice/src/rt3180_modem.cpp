#include "rt3180_modem.h"

#include <cstring>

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
    return mask_unlock ? count_non_zero(&d.rxAlarmRFSynNotLocked, 11) : count_non_zero(&d.rxAlarmIfNotlocked, 13);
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

std::int32_t rt3180_demodulator_alarm_count(const RT3180_demodulator_variables& demodulator, bool mask_unlock) {
    return demodulator_alarms(demodulator, mask_unlock);
}
std::int32_t rt3180_demodulator_alarm_count(const RT3180A_demodulator_variables& demodulator, bool mask_unlock) {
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
                                       const rt3180_alarm_values& snapshot, const rt3180_alarm_values& current) {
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

} // namespace mibdevice
