#include <xolm/core/device_records.h>
#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnwick::parameters;

namespace {

// The message of an error, or "" when the call threw nothing.
template <class F>
std::u16string error_text(F&& call) {
    try {
        call();
    } catch (const generic_error& e) {
        return e.message;
    }
    return u"";
}

std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

struct named_layout {
    const char* name;
    const record_layout* layout;
};

const named_layout all_layouts[] = {
    {"QX410 unit", &unit_layout::qx410},
    {"QX40X unit", &unit_layout::qx40x},
    {"200", &device_layout::qx410i_modulator},
    {"202", &device_layout::qx410l_modulator},
    {"201", &device_layout::qx410i_demodulator},
    {"203", &device_layout::qx410l_demodulator},
    {"205/207", &device_layout::qx40x_demodulator},
};

} // namespace

// Every section is its flag bytes followed by its fields in bit order, packed without gaps, and the sections
// follow each other; the record ends one byte (two for the QX410 unit) after the last section.
TEST(record_layout, sections_are_packed_fields_in_bit_order) {
    for (const auto& [name, layout] : all_layouts) {
        SCOPED_TRACE(name);
        std::size_t next_section = 0;
        for (const section_layout& section : layout->sections) {
            SCOPED_TRACE(std::string(section.path.begin(), section.path.end()));
            EXPECT_EQ(section.offset, next_section);
            std::size_t next_field = section.flag_bytes;
            unsigned next_bit = 0;
            for (const field_layout& field : section.fields) {
                EXPECT_EQ(field.bit, next_bit++);
                EXPECT_EQ(field.offset, next_field);
                next_field += field.width;
            }
            EXPECT_EQ(next_field, section.size);
            EXPECT_LE(next_bit, section.flag_bytes * 8u);
            EXPECT_GT(next_bit, (section.flag_bytes - 1) * 8u) << "a flag byte guards no field";
            next_section += section.size;
        }
        EXPECT_EQ(layout->size - next_section, layout == &unit_layout::qx410 ? 2u : 1u);
    }
}

namespace {

constexpr field_layout two_fields[] = {{0, 1, 2}, {1, 3, 1}};
constexpr field_layout bits_swapped[] = {{1, 1, 2}, {0, 3, 1}};
constexpr field_layout bit_skipped[] = {{0, 1, 2}, {2, 3, 1}};
constexpr field_layout gap_between[] = {{0, 1, 2}, {1, 4, 1}};
constexpr field_layout overlapping[] = {{0, 1, 2}, {1, 2, 2}};
constexpr field_layout empty_field[] = {{0, 1, 2}, {1, 3, 0}, {2, 3, 1}};
constexpr field_layout nine_fields[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1},
                                        {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}};
constexpr field_layout nine_after_two[] = {{0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 5, 1}, {4, 6, 1},
                                           {5, 7, 1}, {6, 8, 1}, {7, 9, 1}, {8, 10, 1}};
constexpr field_layout two_after_two[] = {{0, 2, 2}, {1, 4, 1}};
constexpr field_layout two_after_four[] = {{0, 4, 2}, {1, 6, 1}};

struct layout_case {
    const char* name;
    std::uint16_t size;
    section_layout sections[2];
    std::size_t tail;
    bool sound;
};

const layout_case layout_cases[] = {
    {"two sections, one tail byte", 9, {{u"a", 0, 4, 1, two_fields}, {u"b", 4, 4, 1, two_fields}}, 1, true},
    {"no tail", 8, {{u"a", 0, 4, 1, two_fields}, {u"b", 4, 4, 1, two_fields}}, 0, true},
    {"tail not counted", 9, {{u"a", 0, 4, 1, two_fields}, {u"b", 4, 4, 1, two_fields}}, 0, false},
    {"gap between sections", 10, {{u"a", 0, 4, 1, two_fields}, {u"b", 5, 4, 1, two_fields}}, 1, false},
    {"sections overlap", 8, {{u"a", 0, 4, 1, two_fields}, {u"b", 3, 4, 1, two_fields}}, 1, false},
    {"bits out of field order", 9, {{u"a", 0, 4, 1, bits_swapped}, {u"b", 4, 4, 1, two_fields}}, 1, false},
    {"a bit skipped", 9, {{u"a", 0, 4, 1, bit_skipped}, {u"b", 4, 4, 1, two_fields}}, 1, false},
    {"a gap between fields", 10, {{u"a", 0, 5, 1, gap_between}, {u"b", 5, 4, 1, two_fields}}, 1, false},
    {"fields overlap", 8, {{u"a", 0, 4, 1, overlapping}, {u"b", 4, 4, 1, two_fields}}, 0, false},
    {"a field of no bytes", 9, {{u"a", 0, 4, 1, empty_field}, {u"b", 4, 4, 1, two_fields}}, 1, false},
    {"fields short of the section", 10, {{u"a", 0, 5, 1, two_fields}, {u"b", 5, 4, 1, two_fields}}, 1, false},
    {"fields beyond the section", 8, {{u"a", 0, 3, 1, two_fields}, {u"b", 3, 4, 1, two_fields}}, 1, false},
    {"nine bits in one flag byte",
     14,
     {{u"a", 0, 10, 1, nine_fields}, {u"b", 10, 4, 1, two_fields}},
     0,
     false},
    {"nine bits in two flag bytes",
     15,
     {{u"a", 0, 11, 2, nine_after_two}, {u"b", 11, 4, 1, two_fields}},
     0,
     true},
    {"a flag byte guarding nothing",
     9,
     {{u"a", 0, 5, 2, two_after_two}, {u"b", 5, 4, 1, two_fields}},
     0,
     false},
    {"four flag bytes", 11, {{u"a", 0, 7, 4, two_after_four}, {u"b", 7, 4, 1, two_fields}}, 0, false},
    {"no flag byte", 7, {{u"a", 0, 3, 0, two_fields}, {u"b", 3, 4, 1, two_fields}}, 0, false},
};

} // namespace

// The compile-time check of every layout table, over layouts broken one way each.
TEST(record_layout, soundness_check_cases) {
    for (const layout_case& c : layout_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_is_sound(record_layout{c.size, c.sections}, c.tail), c.sound);
    }
    EXPECT_TRUE(layout_is_sound(rt3180_layout::unit, 4));
    EXPECT_FALSE(layout_is_sound(rt3180_layout::unit, 3));
    EXPECT_TRUE(layout_is_sound(unit_layout::qx410, 2));
}

TEST(record_layout, device_records_have_236_presence_bits) {
    std::size_t bits = 0;
    for (std::uint8_t type : {200, 201, 202, 203, 205, 207})
        for (const section_layout& section : device_record_layout(type)->sections)
            bits += section.fields.size();
    EXPECT_EQ(bits, 236u);
    EXPECT_EQ(device_record_layout(204), nullptr);
    EXPECT_EQ(device_record_layout(206), nullptr);
}

TEST(unit_records, read_with_empty_path_copies_present_fields_only) {
    QX410L::unit stored;
    const auto noise = patterned(sizeof stored.bytes, 0x11);
    std::memcpy(stored.bytes, noise.data(), sizeof stored.bytes);
    // Only "Unit Serial Number" (0.3) and "Unit IP Mask" (ethernet 0.1) present.
    for (const section_layout& section : QX410L::unit::layout.sections)
        std::memset(stored.bytes + section.offset, 0, section.flag_bytes);
    set_present(stored, {qx410_unit_section::unit_status, 3}, true);
    set_present(stored, {qx410_unit_section::ethernet, 1}, true);

    std::array<std::uint8_t, 165> buffer{};
    transfer_by_path(u"", stored, buffer.data(), buffer.size(), 1);

    std::array<std::uint8_t, 165> expected{};
    expected[0] = 0x08;
    std::memcpy(&expected[17], &noise[17], 4);
    expected[146] = 0x02;
    std::memcpy(&expected[151], &noise[151], 4);
    EXPECT_EQ(buffer, expected);
}

TEST(unit_records, apply_copies_set_fields_and_keeps_stored_bits) {
    QX410I::unit stored;
    const auto before = patterned(sizeof stored.bytes, 0x40);
    std::memcpy(stored.bytes, before.data(), sizeof stored.bytes);
    stored.bytes[69] = 0x00;  // unit_alarms flag byte 1: 1.1 absent
    stored.bytes[146] = 0x04; // ethernet 0.2 present: must survive

    QX410I::unit received;
    set_present(received, {qx410_unit_section::unit_alarms, 9}, true);
    received.bytes[79] = 0xA5;
    const QX410I::unit copy = stored;
    transfer_by_path(u"", stored, received.bytes, sizeof received.bytes, 0);

    for (std::size_t i = 0; i < sizeof stored.bytes; ++i) {
        if (i == 79)
            EXPECT_EQ(stored.bytes[i], 0xA5);
        else if (i == 69)
            EXPECT_EQ(stored.bytes[i], 0x02);
        else
            EXPECT_EQ(stored.bytes[i], copy.bytes[i]) << "byte " << i;
    }

    // A source with every bit clear changes nothing.
    const QX410I::unit merged = stored;
    transfer_by_path(u"", stored, QX410I::unit{}.bytes, 165, 0);
    EXPECT_EQ(std::memcmp(stored.bytes, merged.bytes, 165), 0);
    EXPECT_TRUE(is_present(stored, {qx410_unit_section::ethernet, 2}));
}

namespace {

struct path_case {
    const char* name;
    const record_layout* layout;
    const char16_t* path;
    std::size_t size;
    int first; // first byte addressed, or -1 for "not found", -2 for the size error
    int last;
};

const path_case path_cases[] = {
    {"unit_status on QX410", &unit_layout::qx410, u"::unit_status", 68, 0, 67},
    {"QX40X size on QX410", &unit_layout::qx410, u"::unit_status", 58, -2, 0},
    {"unit_status on QX40X", &unit_layout::qx40x, u"::unit_status", 58, 0, 57},
    {"ethernet on QX40X", &unit_layout::qx40x, u"::ethernet", 17, 114, 130},
    {"statistics on QX410", &unit_layout::qx410, u"::unit_statistics_log", 23, 120, 142},
    {"longer path", &unit_layout::qx410, u"::unit_status_x", 68, -1, 0},
    {"longer path naming another", &unit_layout::qx410, u"::unit_alarms::unit_status", 68, -1, 0},
    {"not found beats a wrong size", &unit_layout::qx410, u"::unit_alarmsx", 1, -1, 0},
    {"test mode on QX40X", &unit_layout::qx40x, u"::unit_test_mode", 2, -1, 0},
    {"interface on QX40X", &unit_layout::qx40x, u"::unit_interface", 7, -1, 0},
    {"unknown", &unit_layout::qx410, u"::nothing", 3, -1, 0},
    {"empty path short", &unit_layout::qx410, u"", 164, -2, 0},
    {"empty path long", &unit_layout::qx410, u"", 166, -2, 0},
    {"empty path QX40X", &unit_layout::qx40x, u"", 132, 0, 130},
    {"alarm on 205", &device_layout::qx40x_demodulator, u"::alarm", 5, 20, 24},
    {"alarm size 7 on 205", &device_layout::qx40x_demodulator, u"::alarm", 7, -2, 0},
    {"alarm on 201", &device_layout::qx410i_demodulator, u"::alarm", 7, 25, 31},
    {"alarms on 202", &device_layout::qx410l_modulator, u"::alarms", 13, 6, 18},
    {"alarms continued", &device_layout::qx410l_modulator, u"::alarmss", 13, -1, 0},
    {"alarm then x", &device_layout::qx410l_modulator, u"::alarmx", 5, -1, 0},
    {"buc on 203", &device_layout::qx410l_demodulator, u"::buc", 27, -1, 0},
    {"lnb on 202", &device_layout::qx410l_modulator, u"::lnb", 9, -1, 0},
    {"buc on 200", &device_layout::qx410i_modulator, u"::buc", 27, -1, 0},
    {"lnb on 201", &device_layout::qx410i_demodulator, u"::lnb", 9, -1, 0},
    {"lnb on 207", &device_layout::qx40x_demodulator, u"::lnb", 9, 51, 59},
    {"buc on 202", &device_layout::qx410l_modulator, u"::buc", 27, 55, 81},
    {"empty path 62 on 205", &device_layout::qx40x_demodulator, u"", 62, -2, 0},
    {"empty path 61 on 205", &device_layout::qx40x_demodulator, u"", 61, 0, 59},
    {"empty path 82 on 202", &device_layout::qx410l_modulator, u"", 82, -2, 0},
};

} // namespace

// Each path addresses exactly its bytes in both directions; the errors change neither record.
TEST(record_layout, transfer_by_path_cases) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        const auto full = patterned(c.layout->size, 0x5A);
        // Read: a record with every bit set, into a zeroed buffer.
        std::vector<std::uint8_t> stored(c.layout->size, 0xFF);
        std::vector<std::uint8_t> buffer(c.size + 8, 0);
        const std::u16string text = error_text(
            [&] { transfer_by_path(*c.layout, c.path, stored.data(), buffer.data(), c.size, true); });
        if (c.first == -1 || c.first == -2) {
            EXPECT_EQ(text, c.first == -1 ? structure_not_found_text : structure_size_text);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.size + 8, 0));
            // Apply fails the same way and leaves the stored record.
            std::vector<std::uint8_t> source(c.size + 8, 0xFF);
            EXPECT_EQ(error_text([&] {
                          transfer_by_path(*c.layout, c.path, stored.data(), source.data(), c.size, false);
                      }),
                      text);
            EXPECT_EQ(stored, std::vector<std::uint8_t>(c.layout->size, 0xFF));
            continue;
        }
        ASSERT_EQ(text, u"");
        // Apply: a buffer with every bit set reaches exactly the addressed bytes of a zero record.
        std::vector<std::uint8_t> target(c.layout->size, 0);
        std::vector<std::uint8_t> source(full.begin() + c.first, full.begin() + c.first + c.size);
        for (const section_layout& section : c.layout->sections)
            if (section.offset >= c.first && section.offset <= c.last)
                std::memset(source.data() + (section.offset - c.first), 0xFF, section.flag_bytes);
        transfer_by_path(*c.layout, c.path, target.data(), source.data(), c.size, false);
        for (int i = 0; i < c.layout->size; ++i) {
            const bool inside = i >= c.first && i <= c.last;
            const bool in_section = [&] {
                for (const section_layout& section : c.layout->sections)
                    if (i >= section.offset && i < section.offset + section.size)
                        return true;
                return false;
            }();
            if (!inside || !in_section) {
                EXPECT_EQ(target[i], 0) << "byte " << i;
                continue;
            }
            // Flag bytes get only the bits that guard fields; field bytes come from the source.
            bool flag_byte = false;
            for (const section_layout& section : c.layout->sections)
                if (i >= section.offset && i < section.offset + section.flag_bytes)
                    flag_byte = true;
            if (!flag_byte)
                EXPECT_EQ(target[i], source[i - c.first]) << "byte " << i;
            else
                EXPECT_NE(target[i], 0) << "flag byte " << i;
        }
    }
}

TEST(device_records, read_203_with_empty_path_leaves_last_byte) {
    QX410L::demodulator stored;
    std::memset(stored.bytes, 0xEE, sizeof stored.bytes);
    for (const section_layout& section : QX410L::demodulator::layout.sections)
        std::memset(stored.bytes + section.offset, 0, section.flag_bytes);
    set_present(stored, demodulator_field::frequency, true);
    set_present(stored, {device_section::lnb, 4}, true);

    std::array<std::uint8_t, 71> buffer{};
    tarnwick::device::transfer_by_path(u"", stored, buffer.data(), buffer.size(), 1);
    std::array<std::uint8_t, 71> expected{};
    expected[32] = 0x01;
    std::memset(&expected[33], 0xEE, 8);
    expected[61] = 0x10;
    std::memset(&expected[68], 0xEE, 2);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(buffer[70], 0);
}

TEST(device_records, apply_200_frequency_only) {
    QX410I::modulator stored;
    const auto before = patterned(sizeof stored.bytes, 3);
    std::memcpy(stored.bytes, before.data(), sizeof stored.bytes);
    stored.bytes[24] = 0x00;
    QX410I::modulator received;
    set_present(received, modulator_field::frequency, true);
    const std::uint64_t hz = 70'125'000;
    std::memcpy(field_bytes(received, modulator_field::frequency), &hz, 8);
    tarnwick::device::transfer_by_path(u"", stored, received.bytes, 56, 0);
    for (int i = 0; i < 56; ++i) {
        if (i == 24)
            EXPECT_EQ(stored.bytes[i], 0x02);
        else if (i >= 27 && i <= 34)
            EXPECT_EQ(stored.bytes[i], received.bytes[i]);
        else
            EXPECT_EQ(stored.bytes[i], before[i]) << "byte " << i;
    }
}

TEST(record_layout, setter_touches_one_bit) {
    QX404L::demodulator record;
    record.bytes[41] = 0xF0;
    set_present(record, demodulator_field::fec_rate, true);
    EXPECT_EQ(record.bytes[41], 0xF8);
    set_present(record, {device_section::data, 4}, false);
    EXPECT_EQ(record.bytes[41], 0xE8);
    EXPECT_TRUE(is_present(record, demodulator_field::fec_rate));
    EXPECT_FALSE(is_present(record, demodulator_field::bit_rate));
    EXPECT_EQ(field_bytes(record, demodulator_field::modulation) - record.bytes, 46);
}
