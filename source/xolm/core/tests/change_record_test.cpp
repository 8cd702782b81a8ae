/*
 * Checks how a status record received from a unit or device is compared with the stored one,
 * merged into it and turned into a change record. The tests build records with set_field, pass
 * them through the apply functions and compare the result with bytes written out by hand. A change
 * record is a header, then an old half and a new half, both made of the sections' flag bytes, with
 * the values of changed fields after their section's flags. The stored record is looked at too,
 * since the same call merges into it.
 */
#include <xolm/core/change_record.h>
#include <xolm/core/device_records.h>
#include <xolm/core/error.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tarnwick::parameters;
using tarnwick::change_record::apply_device_status;
using tarnwick::change_record::apply_unit_status;
using tarnwick::change_record::buffer_size;

namespace {

using bytes = std::vector<std::uint8_t>;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pads the text with zeros to the field's full width, because the change record carries the whole
// field. The text must fit in width, as the copy takes its whole length.
bytes text_field(const char* text, std::size_t width) {
    bytes field(width, 0);
    std::memcpy(field.data(), text, std::strlen(text));
    return field;
}

// Sets the presence flag as well as the bytes, since a field without its flag counts as absent.
// The value must have the field's full width: a shorter one would leave the field's tail as it
// was.
template <class R>
void set_field(R& record, field_id field, const bytes& value) {
    set_present(record, field, true);
    std::memcpy(field_bytes(record, field), value.data(), value.size());
}

// Applies a unit record and returns the change record (empty when nothing is delivered).
template <class R>
bytes apply_unit(char unit_type, R& stored, const R& received) {
    std::uint8_t buffer[buffer_size];
    const std::size_t length =
        apply_unit_status(unit_type, stored.bytes, received.bytes, sizeof received.bytes, buffer);
    return bytes(buffer, buffer + length);
}

constexpr std::uint8_t circuit_id = 5; // unit_status 0.5 of the QX410 record

} // namespace

TEST(unit_status_change, one_text_field_changed) {
    QX410L::unit stored;
    set_field(stored, {qx410_unit_section::unit_status, circuit_id}, text_field("OLD-CIRCUIT", 25));
    // Present in the stored record and absent from the received one: it must neither be reported
    // nor lose its flag in the merge.
    set_field(stored, {qx410_unit_section::unit_alarms, 3}, {0x01});
    QX410L::unit received;
    set_field(received, {qx410_unit_section::unit_status, circuit_id}, text_field("NEW", 25));
    received.bytes[2] |= 0xF8; // bits that guard no field

    // One half is 3 flag bytes, 25 bytes of text and 11 more flag bytes, 39 in all, so the whole
    // record is 2 + 2 * 39 = 80 bytes.
    const bytes other_flags(11, 0x00); // unit_alarms 2, then one per section, unit_statistics_log 2
    const bytes expected = bytes{0x00, '4'} + bytes{0x20, 0x00, 0x00} + text_field("OLD-CIRCUIT", 25) +
                           other_flags + bytes{0x20, 0x00, 0x00} + text_field("NEW", 25) + other_flags;
    EXPECT_EQ(apply_unit('4', stored, received), expected);
    EXPECT_EQ(std::memcmp(field_bytes(stored, {qx410_unit_section::unit_status, circuit_id}), "NEW\0\0", 5),
              0);
    EXPECT_TRUE(is_present(stored, {qx410_unit_section::unit_alarms, 3}));
}

// A stored record with no field present makes the old half flags only, 9 zero bytes. Field 8 of
// unit_alarms is bit 0 of that section's second flag byte, hence 0x00, 0x01 before the value 0x07.
TEST(unit_status_change, first_record_after_creation) {
    QX404L::unit stored;
    QX404L::unit received;
    set_field(received, {qx40x_unit_section::unit_status, 1}, {0x01, 0x02, 0x03, 0x04});
    set_field(received, {qx40x_unit_section::unit_alarms, 8}, {0x07});
    set_field(received, {qx40x_unit_section::ethernet, 2}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00});

    const bytes expected = bytes{0x00, '8'} + bytes(9, 0x00) +         // old half: every flag byte zero
                           bytes{0x02, 0x00, 0x01, 0x02, 0x03, 0x04} + // unit_status
                           bytes{0x00, 0x01, 0x07} +                   // unit_alarms
                           bytes{0x00, 0x00, 0x00, 0x00} + // store/load, events, statistics, reference
                           bytes{0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00};
    EXPECT_EQ(apply_unit('8', stored, received), expected);
    EXPECT_EQ(std::memcmp(stored.bytes, received.bytes, sizeof stored.bytes), 0);
}

// Records that change nothing deliver nothing and leave the stored record as it was.
TEST(unit_status_change, nothing_reported) {
    QX410I::unit base;
    set_field(base, {qx410_unit_section::unit_status, circuit_id}, text_field("SITE", 25));
    set_field(base, {qx410_unit_section::ethernet, 0}, {10, 0, 0, 1});

    // Lacks the ethernet field that base has, so this case also shows that an absent field does
    // not erase the stored one.
    QX410I::unit same_text;
    set_field(same_text, {qx410_unit_section::unit_status, circuit_id}, text_field("SITE", 25));
    QX410I::unit same_everything = base;
    QX410I::unit nothing_present;
    std::memset(nothing_present.bytes, 0x00, sizeof nothing_present.bytes);
    nothing_present.bytes[150] = 0x99; // an absent field's bytes mean nothing

    const struct {
        const char* name;
        QX410I::unit received;
    } cases[] = {
        {"same text", same_text}, {"equal record", same_everything}, {"no field present", nothing_present}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QX410I::unit stored = base;
        EXPECT_EQ(apply_unit('5', stored, c.received), bytes{});
        EXPECT_EQ(std::memcmp(stored.bytes, base.bytes, sizeof base.bytes), 0);
    }
}

// QX404I and QX402I records are merged and never compared; other unit types and wrong sizes change nothing.
TEST(unit_status_change, unit_types_and_sizes) {
    QX404I::unit received;
    set_field(received, {qx40x_unit_section::unit_status, 5}, {0x2A});
    // An empty result comes with a completed merge here, so it does not by itself mean that the
    // stored record is unchanged.
    for (char type : {'6', '9'}) {
        QX404I::unit stored;
        EXPECT_EQ(apply_unit(type, stored, received), bytes{});
        EXPECT_EQ(std::memcmp(stored.bytes, received.bytes, sizeof stored.bytes), 0);
    }

    std::uint8_t buffer[buffer_size];
    QX410L::unit stored;
    QX410L::unit changed;
    set_field(changed, {qx410_unit_section::unit_status, 3}, {1, 2, 3, 4});
    try {
        apply_unit_status('3', stored.bytes, changed.bytes, 165, buffer);
        ADD_FAILURE() << "unit type '3' accepted";
    } catch (const tarnwick::_error& e) {
        EXPECT_EQ(e.code, tarnwick::_error::bad_nk_type);
    }
    // The types are valid in this loop, so it is the length check that must throw; 164 is one byte
    // short of the 165 that type '4' takes.
    for (char type : {'4', '7', '9'}) {
        try {
            apply_unit_status(type, stored.bytes, changed.bytes, type == '4' ? 164 : 133, buffer);
            ADD_FAILURE() << "wrong size accepted";
        } catch (const generic_error& e) {
            EXPECT_EQ(std::u16string(e.message), structure_size_text);
        }
    }
    EXPECT_EQ(std::memcmp(stored.bytes, QX410L::unit{}.bytes, 165), 0);
}

TEST(unit_status_change, overflow_merges_nothing) {
    QX410L::unit stored;
    QX410L::unit received;
    set_field(received, {qx410_unit_section::unit_status, 0}, text_field("QX410L", 12));
    // The old half is 14 flag bytes and the new half 14 plus the 12 of the value, 40 bytes against
    // room for 20. The presence flag must stay clear, so a failed write may leave no part of the
    // merge behind.
    std::uint8_t small[20];
    io::buffer out(small, small + sizeof small);
    EXPECT_THROW(
        tarnwick::change_record::diff_and_merge(QX410L::unit::layout, stored.bytes, received.bytes, 165, out),
        io::overflow);
    EXPECT_FALSE(is_present(stored, {qx410_unit_section::unit_status, 0}));
}

// The frequencies differ, while field 14 of buc is equal in both records and so must leave its two
// flag bytes zero. After the 3-byte header, one half is 4 + 10 + 3 = 17 bytes, which makes 37 in
// all.
TEST(device_status_change, type_202_frequency_changed) {
    QX410L::modulator stored;
    set_field(stored, modulator_field::frequency, {0x00, 0x2F, 0x68, 0x59, 0x00, 0x00, 0x00, 0x00});
    set_field(stored, {device_section::buc, 14}, {1, 2, 3, 4});
    QX410L::modulator received;
    set_field(received, modulator_field::frequency, {0x80, 0x3A, 0x7A, 0x59, 0x00, 0x00, 0x00, 0x00});
    set_field(received, {device_section::buc, 14}, {1, 2, 3, 4});

    std::uint8_t buffer[buffer_size];
    const std::size_t length =
        apply_device_status('4', 202, QX410L::modulator::layout, stored.bytes, received.bytes, 83, buffer);
    const bytes before = bytes{0x00} + bytes{0x00, 0x00} + bytes{0x00}; // status, alarms, alarm
    const bytes after = bytes{0x00} + bytes{0x00, 0x00};                // data, buc
    const bytes expected = bytes{0x01, '4', 202} +                      //
                           before + bytes{0x02, 0x00, 0x00, 0x2F, 0x68, 0x59, 0, 0, 0, 0} + after + //
                           before + bytes{0x02, 0x00, 0x80, 0x3A, 0x7A, 0x59, 0, 0, 0, 0} + after;
    EXPECT_EQ(bytes(buffer, buffer + length), expected);
    EXPECT_EQ(std::memcmp(stored.bytes, received.bytes, 83), 0);

    // The same record again: nothing to deliver.
    EXPECT_EQ(
        apply_device_status('4', 202, QX410L::modulator::layout, stored.bytes, received.bytes, 83, buffer),
        0u);
    // One byte short: the size error, nothing merged.
    QX410L::modulator other;
    set_field(other, modulator_field::power, {0x10, 0x00});
    EXPECT_THROW(
        apply_device_status('4', 202, QX410L::modulator::layout, stored.bytes, other.bytes, 82, buffer),
        generic_error);
    EXPECT_FALSE(is_present(stored, modulator_field::power));
}

// A node's record of each unit type takes that type's change records.
TEST(unit_status_change, node_record_per_unit_type) {
    for (char type : {'4', '5', '6', '7', '8', '9'}) {
        SCOPED_TRACE(type);
        std::unique_ptr<unit_record> record = make_unit_record(type);
        ASSERT_NE(record, nullptr);
        const record_layout& layout = *unit_record_layout(type);
        // Starts all zero, so the flag set below makes field 0 of the last section the one field
        // present. Its four zero bytes still count as a change, because the new record has no such
        // field.
        std::vector<std::uint8_t> received(layout.size, 0);
        received[layout.sections.back().offset] = 0x01; // ethernet: "Unit IP Address"
        std::uint8_t buffer[buffer_size];
        const std::size_t length =
            apply_unit_status(type, record_bytes(*record), received.data(), received.size(), buffer);
        const bool compared = type != '6' && type != '9';
        // Two header bytes, two halves of flag bytes and the 4-byte value: 2 + 2 * 14 + 4 = 34 for
        // '4' and '5', 2 + 2 * 9 + 4 = 24 for '7' and '8'.
        EXPECT_EQ(length, compared ? 2u + 2 * (type <= '5' ? 14u : 9u) + 4 : 0u);
        EXPECT_TRUE(is_present(record_bytes(*record) + layout.sections.back().offset, 0));
    }
    EXPECT_EQ(make_unit_record('3'), nullptr);
    EXPECT_EQ(make_unit_record(':'), nullptr);
}
