// The alarm status of an RT3180 unit: the merge rule, the roll-up of the unit's total from its own part and
// its devices' counts, and the masks of the alarm-state record, on caches filled from report elements as a
// unit sends them. The announcements around a change: rt3180_unit_test.cpp.
#include <xolm/units/rt3180_alarms.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace pel::rt3180;
using bytes = std::vector<std::uint8_t>;
namespace RT3180 = tarnwick::parameters::RT3180;

// A cache whose alarm groups hold the report elements 66 (unit), 67 (modulator) and 68 (demodulator).
parameter_cache reported(bytes unit, bytes modulator, bytes demodulator) {
    parameter_cache cache;
    RT3180::decode_report_element(cache, 66, unit);
    RT3180::decode_report_element(cache, 67, modulator);
    RT3180::decode_report_element(cache, 68, demodulator);
    return cache;
}

const bytes no_unit_alarm{0, 0, 0};
const bytes no_modulator_alarm{0};
const bytes no_demodulator_alarm{0, 0};

TEST(rt3180_alarms, merge_lets_a_known_count_win_and_unknown_spread_only_into_zero) {
    const struct {
        alarm_count total, count, merged;
    } cases[] = {
        {0, 0, 0}, {0, 2, 2}, {3, 2, 5}, {-1, 2, 2}, {0, -1, -1}, {3, -1, 3}, {-1, -1, -1}, {-1, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_alarm_count(c.total, c.count), c.merged) << c.total << " + " << c.count;
}

TEST(rt3180_alarms, the_unit_total_rolls_up_its_own_part_and_its_devices) {
    const struct {
        const char* name;
        bool unit_alive, modulator_alive, demodulator_alive, mod_enabled;
        bytes unit, modulator, demodulator;
        alarm_count total, modulator_count, demodulator_count;
    } cases[] = {
        {"modulator alarms, demodulator silent",
         true,
         true,
         false,
         true,
         no_unit_alarm,
         {0x05},
         no_demodulator_alarm,
         2,
         2,
         -1},
        {"unit silent, devices clear", false, true, true, true, no_unit_alarm, no_modulator_alarm,
         no_demodulator_alarm, -1, 0, 0},
        {"devices clear but demodulator silent", true, true, false, true, no_unit_alarm, no_modulator_alarm,
         no_demodulator_alarm, -1, 0, -1},
        {"every object alarmed", true, true, true, true, {0x03, 0x00, 0x10}, {0x80}, {0x01, 0x40}, 6, 1, 2},
        {"no modulator: its alarms take no part",
         true,
         true,
         true,
         false,
         {0x01, 0, 0},
         {0xFF},
         no_demodulator_alarm,
         1,
         8,
         0},
        {"silent unit with alarmed demodulator",
         false,
         false,
         true,
         true,
         no_unit_alarm,
         no_modulator_alarm,
         {0x04, 0x00},
         1,
         -1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const parameter_cache cache = reported(c.unit, c.modulator, c.demodulator);
        const alarm_count modulator = seen_count(c.modulator_alive, own_count(alarm_mask(cache.modulator)));
        const alarm_count demodulator =
            seen_count(c.demodulator_alive, own_count(alarm_mask(cache.demodulator)));
        const alarm_count unit = seen_count(c.unit_alive, own_count(alarm_mask(cache.unit)));
        EXPECT_EQ(unit_total(unit, c.mod_enabled, modulator, demodulator), c.total);
        EXPECT_EQ(modulator, c.modulator_count);
        EXPECT_EQ(demodulator, c.demodulator_count);
    }
}

TEST(rt3180_alarms, a_field_counts_only_when_present_and_not_zero) {
    parameter_cache cache = reported({0x01, 0, 0}, no_modulator_alarm, no_demodulator_alarm);
    // "+3.3V Power" set in its byte, its presence bit cleared.
    const auto& group =
        tarnwick::parameters::rt3180_layout::unit.sections[tarnwick::parameters::rt3180_section::alarms];
    cache.unit.bytes[group.offset + 4] = 1;
    tarnwick::parameters::set_present(cache.unit.bytes + group.offset, 1, false);
    EXPECT_EQ(alarm_mask(cache.unit), 0x1u);
    EXPECT_EQ(own_count(alarm_mask(cache.unit)), 1);
    // An empty cache has no alarm at all.
    EXPECT_EQ(alarm_mask(parameter_cache{}.demodulator), 0u);
}

TEST(rt3180_alarms, masks_follow_the_field_lists_and_the_record_drops_a_missing_modulator) {
    const parameter_cache cache = reported({0x01, 0x80, 0x10}, {0x81}, {0x01, 0x40});
    EXPECT_EQ(alarm_mask(cache.unit), (1u << 0) | (1u << 15) | (1u << 20));
    EXPECT_EQ(alarm_mask(cache.modulator), 0x81u);
    EXPECT_EQ(alarm_mask(cache.demodulator), (1u << 0) | (1u << 14));

    const auto words = [](const std::uint8_t* record, std::size_t length) {
        std::vector<std::uint32_t> masks(length / 4);
        std::memcpy(masks.data(), record, length);
        return masks;
    };
    std::uint8_t record[alarm_state_size] = {};
    ASSERT_EQ(alarm_state_masks(cache, true, record), 12u);
    EXPECT_EQ(words(record, 12), (std::vector<std::uint32_t>{0x108001, 0x81, 0x4001}));
    ASSERT_EQ(alarm_state_masks(cache, false, record), 8u);
    EXPECT_EQ(words(record, 8), (std::vector<std::uint32_t>{0x108001, 0x4001}));

    // The report carries the node type, two zero words, the length and both records.
    const bytes before{1, 0, 0, 0, 2, 0, 0, 0};
    const bytes after{1, 0, 0, 0, 3, 0, 0, 0};
    bytes expected{':', 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    expected.insert(expected.end(), before.begin(), before.end());
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(alarm_state_report(before, after), expected);
}

TEST(rt3180_alarms, only_the_demodulators_synthesizer_unlock_makes_a_unit_faulty) {
    const struct {
        const char* name;
        bytes unit, modulator, demodulator;
        bool mod_enabled, faulty;
    } cases[] = {
        {"nothing", no_unit_alarm, no_modulator_alarm, no_demodulator_alarm, true, false},
        {"unit fan", {0x80, 0, 0}, no_modulator_alarm, no_demodulator_alarm, true, true},
        {"modulator", no_unit_alarm, {0x02}, no_demodulator_alarm, true, true},
        {"modulator without one", no_unit_alarm, {0x02}, no_demodulator_alarm, false, false},
        {"demodulator IF unlock", no_unit_alarm, no_modulator_alarm, {0x01, 0x00}, true, false},
        {"demodulator other alarms", no_unit_alarm, no_modulator_alarm, {0xFB, 0x7F}, true, false},
        {"demodulator synthesizer unlock", no_unit_alarm, no_modulator_alarm, {0x04, 0x00}, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_any_alarm(reported(c.unit, c.modulator, c.demodulator), c.mod_enabled), c.faulty)
            << c.name;
}

TEST(rt3180_alarms, counts_seen_by_the_unit_fold_to_minus_one_while_not_alive) {
    EXPECT_EQ(seen_count(false, 3), -1);
    EXPECT_EQ(seen_count(true, 3), 3);
    EXPECT_EQ(seen_count(true, -5), -1);
    EXPECT_EQ(seen_count(true, 0), 0);
}

} // namespace
