#include <xolm/units/rt3180_alarms.h>

#include <bit>
#include <cstring>

namespace pel::rt3180 {

namespace layout = tarnwick::parameters::rt3180_layout;
namespace section = tarnwick::parameters::rt3180_section;

namespace {

// The mask of one alarm group: bit n for its n-th field when present and not 0.
std::uint32_t group_mask(const tarnwick::parameters::section_layout& group,
                         const std::uint8_t* record) noexcept {
    const std::uint8_t* start = record + group.offset;
    std::uint32_t mask = 0;
    for (const auto& field : group.fields)
        if (tarnwick::parameters::is_present(start, field.bit) && start[field.offset] != 0)
            mask |= 1u << field.bit;
    return mask;
}

} // namespace

std::vector<std::uint8_t> alarm_state_report(std::span<const std::uint8_t> before,
                                             std::span<const std::uint8_t> after) {
    std::vector<std::uint8_t> record(13, 0);
    record[0] = ':';
    const auto length = static_cast<std::uint32_t>(before.size());
    std::memcpy(record.data() + 9, &length, sizeof length);
    record.insert(record.end(), before.begin(), before.end());
    record.insert(record.end(), after.begin(), after.end());
    return record;
}

alarm_count merge_alarm_count(alarm_count total, alarm_count count) noexcept {
    if (count > 0)
        return total < 0 ? count : total + count;
    if (count < 0 && total == 0)
        return -1;
    return total;
}

std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::unit& record) noexcept {
    return group_mask(layout::unit.sections[section::alarms], record.bytes);
}

std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::modulator& record) noexcept {
    return group_mask(layout::modulator.sections[section::device_alarms], record.bytes);
}

std::uint32_t alarm_mask(const tarnwick::parameters::RT3180::demodulator& record) noexcept {
    return group_mask(layout::demodulator.sections[section::device_alarms], record.bytes);
}

bool has_any_alarm(const parameter_cache& cache, bool mod_enabled) noexcept {
    constexpr std::uint32_t synthesizer_unlock = 1u << 2;
    return alarm_mask(cache.unit) != 0 || (mod_enabled && alarm_mask(cache.modulator) != 0) ||
           (alarm_mask(cache.demodulator) & synthesizer_unlock) != 0;
}

std::size_t alarm_state_masks(const parameter_cache& cache, bool mod_enabled,
                              std::uint8_t (&record)[alarm_state_size]) noexcept {
    std::size_t length = 0;
    const auto put = [&](std::uint32_t mask) {
        std::memcpy(record + length, &mask, sizeof mask);
        length += sizeof mask;
    };
    put(alarm_mask(cache.unit));
    if (mod_enabled)
        put(alarm_mask(cache.modulator));
    put(alarm_mask(cache.demodulator));
    return length;
}

alarm_count own_count(std::uint32_t mask) noexcept {
    return std::popcount(mask);
}

alarm_count seen_count(bool alive, alarm_count own) noexcept {
    return !alive || own < 0 ? -1 : own;
}

alarm_count unit_total(alarm_count unit, bool mod_enabled, alarm_count modulator,
                       alarm_count demodulator) noexcept {
    alarm_count total = unit;
    if (mod_enabled)
        total = merge_alarm_count(total, modulator);
    return merge_alarm_count(total, demodulator);
}

} // namespace pel::rt3180
