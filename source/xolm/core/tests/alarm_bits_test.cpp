#include <xolm/core/alarm_bits.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using tarnwick::node::alarm_bits;
using tarnwick::node::alarm_device;

namespace {

// A QX410L node's records: the unit record (alarm flags at 68-69, fields from 70), the modulator of type
// 202 (alarm flags at 6-7, fields from 8) and the demodulator of type 203 (flags at 13-14, fields from 15).
struct qx410l_node {
    std::array<std::uint8_t, 165> unit{};
    std::array<std::uint8_t, 83> modulator{};
    std::array<std::uint8_t, 71> demodulator{};
    bool mask_hold = false;

    std::vector<alarm_device> devices() {
        return {{202, modulator.data(), false}, {203, demodulator.data(), mask_hold}};
    }
    bool apply(const std::array<std::uint8_t, 6>& words) {
        auto d = devices();
        auto result = alarm_bits('4', unit.data(), d, words.data(), nullptr);
        EXPECT_TRUE(result);
        EXPECT_EQ(result->alarm_bytes, 6u);
        return result->changed;
    }
};

TEST(alarm_bits, a_first_report_marks_the_fields_present_without_a_change) {
    qx410l_node node;
    // Unit bits 0 and 9, modulator bit 10, demodulator bit 1.
    EXPECT_FALSE(node.apply({0x01, 0x02, 0x00, 0x04, 0x02, 0x00}));

    EXPECT_EQ(node.unit[68], 0xFF);
    EXPECT_EQ(node.unit[69], 0x03);
    EXPECT_EQ(node.unit[70], 1);     // unit field 0.0
    EXPECT_EQ(node.unit[70 + 9], 1); // unit field 1.1
    EXPECT_EQ(node.unit[70 + 1], 0);
    EXPECT_EQ(node.modulator[6], 0xFF);
    EXPECT_EQ(node.modulator[7], 0x07);
    EXPECT_EQ(node.modulator[8 + 5], 1); // word bit 10 is field 0.5
    EXPECT_EQ(node.demodulator[13], 0xFF);
    EXPECT_EQ(node.demodulator[14], 0x03);
    EXPECT_EQ(node.demodulator[15], 1); // word bit 1 is field 0.0

    EXPECT_FALSE(node.apply({0x01, 0x02, 0x00, 0x04, 0x02, 0x00}));
    // Demodulator bit 3 is field 0.6.
    EXPECT_TRUE(node.apply({0x01, 0x02, 0x00, 0x04, 0x0A, 0x00}));
    EXPECT_EQ(node.demodulator[15 + 6], 1);
    EXPECT_TRUE(node.apply({0x00, 0x02, 0x00, 0x04, 0x0A, 0x00}));
    EXPECT_EQ(node.unit[70], 0);
}

TEST(alarm_bits, mask_hold_keeps_the_demodulator_bit_0_out) {
    qx410l_node node;
    node.apply({});
    node.mask_hold = true;
    const auto before = node.demodulator;
    EXPECT_FALSE(node.apply({0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(node.demodulator, before);

    node.mask_hold = false;
    EXPECT_TRUE(node.apply({0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(node.demodulator[15 + 7], 1); // field 0.7
}

TEST(alarm_bits, the_mask_gives_back_the_mapped_bits_of_the_last_words) {
    // A QX404L node: four demodulators of type 207, alarm flag at 12, fields from 13.
    std::array<std::uint8_t, 132> unit{};
    std::array<std::array<std::uint8_t, 61>, 4> records{};
    std::vector<alarm_device> devices;
    for (auto& r : records)
        devices.push_back({207, r.data(), false});

    std::array<std::uint8_t, 10> mask{};
    auto result = alarm_bits('7', unit.data(), devices, nullptr, mask.data());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->alarm_bytes, 10u);
    EXPECT_EQ(mask, (std::array<std::uint8_t, 10>{}));

    // Mapped demodulator bits: 0, 1, 4, 5, 6, 8, 9; bits 2, 3, 7 and 10 to 15 are not.
    const std::array<std::uint8_t, 10> words = {0xFF, 0x03, 0x73, 0x03, 0x01, 0x00, 0x10, 0x02, 0xFF, 0xFF};
    alarm_bits('7', unit.data(), devices, words.data(), nullptr);
    EXPECT_EQ(records[0][13 + 1], 1); // word bit 4 is field 0.1
    mask = {};
    result = alarm_bits('7', unit.data(), devices, nullptr, mask.data());
    EXPECT_FALSE(result->changed);
    EXPECT_EQ(mask,
              (std::array<std::uint8_t, 10>{0xFF, 0x03, 0x73, 0x03, 0x01, 0x00, 0x10, 0x02, 0x73, 0x03}));
}

TEST(alarm_bits, unit_types_without_alarm_words_give_no_result) {
    std::array<std::uint8_t, 165> unit{};
    const std::array<std::uint8_t, 10> words{};
    for (std::uint8_t type : {std::uint8_t{':'}, std::uint8_t{0x80}, std::uint8_t{0}, std::uint8_t{'3'}})
        EXPECT_FALSE(alarm_bits(type, unit.data(), {}, words.data(), nullptr)) << int(type);
    EXPECT_EQ(unit, (std::array<std::uint8_t, 165>{}));
}

} // namespace
