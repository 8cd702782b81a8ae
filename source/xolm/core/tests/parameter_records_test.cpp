#include <xolm/core/parameter_records.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tarnwick::parameters;

namespace {

using bytes = std::vector<std::uint8_t>;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes zeros(std::size_t count) {
    return bytes(count, 0);
}

// Sets the named field of a group present with the given bytes (little-endian as written).
template <class R>
void put(R& record, std::uint8_t group, std::string_view name, const bytes& value) {
    const section_layout& section = R::layout.sections[group];
    const field_layout* field = find_field(section, name);
    ASSERT_NE(field, nullptr) << name;
    ASSERT_EQ(field->width, value.size()) << name;
    std::memcpy(record.bytes + section.offset + field->offset, value.data(), value.size());
    set_present(record.bytes + section.offset, field->bit, true);
}

using device_section::alarms;
using device_section::buc;
constexpr std::uint8_t data_group = device_section::data;
using device_section::lnb;
using device_section::radio;
using device_section::status;

const bytes freq_a = {0x00, 0xE1, 0xF5, 0x05, 0, 0, 0, 0}; // 100000000
const bytes freq_b = {0x80, 0xF0, 0xFA, 0x02, 0, 0, 0, 0}; // 50000000

// One change of a record type: how the current and the incoming record are filled, the pair bytes expected
// and whether a change is reported.
template <class R>
struct change_case {
    const char* name;
    std::function<void(R&)> current;
    std::function<void(R&)> incoming;
    bytes pair;
    bool changed;
};

template <class R>
void check_changes(const std::vector<change_case<R>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        R current, incoming;
        c.current(current);
        c.incoming(incoming);
        const R current_before = current;
        std::uint8_t buffer[tarnwick::change_record::buffer_size] = {};
        io::buffer out(buffer, buffer + sizeof buffer);
        EXPECT_EQ(encode_changes(out, incoming, current), c.changed);
        EXPECT_EQ(bytes(buffer, out.position), c.pair);
        EXPECT_EQ(std::memcmp(current.bytes, current_before.bytes, sizeof current.bytes), 0);

        // The pair reads back into the records compare gives.
        R old_side, new_side;
        std::int32_t counter = 5;
        compare(current, incoming, old_side, new_side, counter);
        EXPECT_EQ(counter > 5, c.changed);
        io::binary::input in(buffer, static_cast<std::size_t>(out.position - buffer));
        R old_read, new_read;
        read(in, old_read);
        read(in, new_read);
        EXPECT_EQ(in.remaining(), 0u);
        EXPECT_EQ(std::memcmp(old_read.bytes, old_side.bytes, sizeof old_read.bytes), 0);
        EXPECT_EQ(std::memcmp(new_read.bytes, new_side.bytes, sizeof new_read.bytes), 0);
    }
}

} // namespace

TEST(parameter_records, qx410i_modulator_pairs) {
    using R = QX410I::modulator;
    const auto none = [](R&) {};
    const auto at_a = [](R& r) { put(r, radio, "TxFrequency", freq_a); };
    const bytes empty = zeros(7);
    check_changes<R>({
        {"same frequency", at_a, at_a, empty + empty, false},
        {"new frequency", at_a, [](R& r) { put(r, radio, "TxFrequency", freq_b); },
         bytes{0, 0, 0, 0, 0x02, 0x00} + freq_a + bytes{0} + bytes{0, 0, 0, 0, 0x02, 0x00} + freq_b +
             bytes{0},
         true},
        {"power first reported", none,
         [](R& r) {
             put(r, radio, "TxPowerLevel", {0xFF, 0xFF});
         },
         empty + bytes{0, 0, 0, 0, 0x08, 0x00, 0xFF, 0xFF, 0}, true},
        {"power -1 to 1",
         [](R& r) {
             put(r, radio, "TxPowerLevel", {0xFF, 0xFF});
         },
         [](R& r) {
             put(r, radio, "TxPowerLevel", {0x01, 0x00});
         },
         bytes{0, 0, 0, 0, 0x08, 0x00, 0xFF, 0xFF, 0} + bytes{0, 0, 0, 0, 0x08, 0x00, 0x01, 0x00, 0}, true},
        {"field taken away is no change",
         [](R& r) {
             put(r, data_group, "TxDatarate", {1, 2, 3, 4});
         },
         none, empty + empty, false},
        {"9th alarm is bit 0 of the second flag byte", none, [](R& r) { put(r, alarms, "BucCksum", {1}); },
         empty + bytes{0, 0x00, 0x01, 0x01, 0, 0, 0, 0}, true},
        {"two groups, one unchanged field skipped",
         [](R& r) {
             put(r, status, "TxStatus", {0});
             put(r, data_group, "TxFecRate", {4});
         },
         [](R& r) {
             put(r, status, "TxStatus", {0});
             put(r, status, "CarrState", {1});
             put(r, data_group, "TxFecRate", {5});
         },
         bytes{0x00, 0, 0, 0, 0, 0, 0x08, 0x04} + bytes{0x02, 0x01, 0, 0, 0, 0, 0, 0x08, 0x05}, true},
    });
}

TEST(parameter_records, qx410l_modulator_pairs) {
    using R = QX410L::modulator;
    const bytes empty = zeros(9);
    check_changes<R>({
        {"software version first reported", [](R&) {},
         [](R& r) {
             put(r, buc, "BucSoftwareVersion", {'1', '.', '2', 'a'});
         },
         empty + zeros(7) + bytes{0x00, 0x40, '1', '.', '2', 'a'}, true},
        {"BUC temperature -3 to 5", [](R& r) { put(r, buc, "BucTemp", {0xFD}); },
         [](R& r) { put(r, buc, "BucTemp", {0x05}); },
         zeros(7) + bytes{0x00, 0x08, 0xFD} + zeros(7) + bytes{0x00, 0x08, 0x05}, true},
        {"LO frequency unchanged",
         [](R& r) {
             put(r, buc, "BucLOFrequency", {0x10, 0xFF});
         },
         [](R& r) {
             put(r, buc, "BucLOFrequency", {0x10, 0xFF});
         },
         empty + empty, false},
    });

    // The whole record of only the software version: 9 flag bytes and the 4 characters.
    R record;
    put(record, buc, "BucSoftwareVersion", {'1', '.', '2', 'a'});
    std::uint8_t buffer[32];
    io::buffer out(buffer, buffer + sizeof buffer);
    write(record, out);
    EXPECT_EQ(bytes(buffer, out.position), (zeros(7) + bytes{0x00, 0x40, '1', '.', '2', 'a'}));
}

TEST(parameter_records, qx410i_demodulator_pairs) {
    using R = QX410I::demodulator;
    const bytes empty = zeros(7);
    check_changes<R>({
        {"data invert only", [](R&) {}, [](R& r) { put(r, data_group, "RxDataInvert", {1}); },
         empty + bytes{0, 0, 0, 0, 0, 0x00, 0x01, 0x01}, true},
        {"frequency offset -1",
         [](R& r) {
             put(r, status, "RxFreqOffset", {5, 0, 0, 0});
         },
         [](R& r) {
             put(r, status, "RxFreqOffset", {0xFF, 0xFF, 0xFF, 0xFF});
         },
         bytes{0x10, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0} + bytes{0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         true},
        {"signal level is status bit 7", [](R&) {}, [](R& r) { put(r, status, "RxSignalLevel", {0xF6}); },
         empty + bytes{0x80, 0xF6, 0, 0, 0, 0, 0, 0}, true},
        {"Eb/No held but not reported", [](R& r) { put(r, status, "RxEbNo", {40}); }, [](R&) {},
         empty + empty, false},
    });

    // A merge keeps what the source lacks.
    R current, incoming;
    put(current, status, "RxEbNo", {40});
    put(incoming, data_group, "RxFecRate", {3});
    merge(current, incoming);
    R expected;
    put(expected, status, "RxEbNo", {40});
    put(expected, data_group, "RxFecRate", {3});
    EXPECT_EQ(std::memcmp(current.bytes, expected.bytes, sizeof current.bytes), 0);
}

TEST(parameter_records, qx410l_demodulator_pairs) {
    using R = QX410L::demodulator;
    const bytes empty = zeros(8);
    check_changes<R>({
        {"signal level is status bit 6", [](R&) {}, [](R& r) { put(r, status, "RxSignalLevel", {0xF6}); },
         empty + bytes{0x40, 0xF6} + zeros(7), true},
        {"LNB status is status bit 7", [](R&) {}, [](R& r) { put(r, status, "LnbStatus", {1}); },
         empty + bytes{0x80, 0x01} + zeros(7), true},
        {"LNB LO frequency",
         [](R& r) {
             put(r, lnb, "LnbFreqLO", {0x00, 0x80});
         },
         [](R& r) {
             put(r, lnb, "LnbFreqLO", {0xFF, 0x7F});
         },
         zeros(7) + bytes{0x10, 0x00, 0x80} + zeros(7) + bytes{0x10, 0xFF, 0x7F}, true},
    });
}

TEST(parameter_records, qx404_demodulator_pairs) {
    const bytes empty = zeros(6);
    check_changes<QX404I::demodulator>({
        {"signal level is radio bit 4", [](auto&) {}, [](auto& r) { put(r, radio, "RxSignalLevel", {0x81}); },
         empty + bytes{0, 0, 0, 0x10, 0x81, 0, 0}, true},
    });
    check_changes<QX404L::demodulator>({
        {"sweep range and supply",
         [](auto& r) {
             put(r, radio, "RxSweepRange", {0x10, 0x27, 0, 0});
             put(r, lnb, "LnbPowerControl", {1});
         },
         [](auto& r) {
             put(r, radio, "RxSweepRange", {0x20, 0x4E, 0, 0});
             put(r, lnb, "LnbPowerControl", {1});
         },
         bytes{0, 0, 0, 0x04, 0x10, 0x27, 0, 0, 0, 0} + bytes{0, 0, 0, 0x04, 0x20, 0x4E, 0, 0, 0, 0}, true},
    });
}

// The field names, kinds and code meanings of the description.
TEST(parameter_records, field_descriptions) {
    struct description_case {
        const record_layout* layout;
        std::uint8_t group;
        std::string_view name;
        unsigned bit, width;
        field_kind kind;
        std::uint8_t code;
        std::string_view meaning;
    };
    const description_case cases[] = {
        {&QX410I::modulator::layout, radio, "TxPowerLevel", 3, 2, field_kind::signed_integer, 0, ""},
        {&QX410I::modulator::layout, radio, "TxEnable", 0, 1, field_kind::code, 2, "RTI"},
        {&QX410I::modulator::layout, data_group, "TxFecRate", 3, 1, field_kind::code, 6, "0.95"},
        {&QX410I::modulator::layout, data_group, "TxFecRate", 3, 1, field_kind::code, 8, ""},
        {&QX410L::modulator::layout, buc, "BucSoftwareVersion", 14, 4, field_kind::text, 0, ""},
        {&QX410L::modulator::layout, buc, "BucTemp", 11, 1, field_kind::signed_integer, 0, ""},
        {&QX410I::demodulator::layout, data_group, "RxBufferSize", 6, 1, field_kind::code, 10, "1024 bits"},
        {&QX410I::demodulator::layout, status, "RxSignalLevel", 7, 1, field_kind::signed_integer, 0, ""},
        {&QX410L::demodulator::layout, status, "RxSignalLevel", 6, 1, field_kind::signed_integer, 0, ""},
        {&QX410L::demodulator::layout, lnb, "LnbPowerControl", 0, 1, field_kind::code, 3, "23 V DC"},
        {&QX404I::demodulator::layout, radio, "RxSignalLevel", 4, 1, field_kind::signed_integer, 0, ""},
        {&QX404L::demodulator::layout, data_group, "RxDataInvert", 5, 1, field_kind::code, 1, "inverted"},
        {&QX404L::demodulator::layout, status, "RxFreqOffset", 4, 4, field_kind::signed_integer, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const field_layout* field = find_field(c.layout->sections[c.group], c.name);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->bit, c.bit);
        EXPECT_EQ(field->width, c.width);
        EXPECT_EQ(field->kind, c.kind);
        EXPECT_EQ(code_text(*field, c.code), c.meaning);
    }
    // Every device field is named, and no name repeats within a record.
    for (std::uint8_t type : {200, 201, 202, 203, 205, 207}) {
        std::vector<std::string_view> names;
        for (const section_layout& section : device_record_layout(type)->sections)
            for (const field_layout& field : section.fields) {
                EXPECT_FALSE(field.name.empty());
                EXPECT_EQ(std::count(names.begin(), names.end(), field.name), 0) << field.name;
                names.push_back(field.name);
            }
    }
}

// A change record is read with the layout its header names: the same bytes give the signal level from a
// different place for each device address.
TEST(parameter_records, change_record_layout_by_device_address) {
    struct header_case {
        bytes header;
        std::uint8_t group;
        std::uint8_t flags_at;
    };
    // One side: flag bytes with 0x80 and 0x40 in status and 0x10 in radio, each followed by its value.
    const header_case cases[] = {
        {{0x01, '5', 201}, status, 0}, // status bit 7
        {{0x01, '4', 203}, status, 0}, // status bit 6
        {{0x01, '6', 205}, radio, 3},  // radio bit 4
        {{0x01, '8', 207}, radio, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.header[2]));
        const record_layout& layout = *device_record_layout(c.header[2]);
        // Old side empty; the new side holds only the signal level, -2.
        std::uint8_t record[max_record_size] = {};
        const section_layout& section = layout.sections[c.group];
        const field_layout* field = find_field(section, "RxSignalLevel");
        ASSERT_NE(field, nullptr);
        set_present(record + section.offset, field->bit, true);
        record[section.offset + field->offset] = 0xFE;
        std::uint8_t buffer[256];
        io::buffer out(buffer, buffer + sizeof buffer);
        out.write(c.header.size(), c.header.data());
        const std::uint8_t empty[max_record_size] = {};
        tarnwick::change_record::write_record(layout, empty, out);
        tarnwick::change_record::write_record(layout, record, out);

        const decoded_change change =
            read_change_record(buffer, static_cast<std::size_t>(out.position - buffer));
        EXPECT_EQ(change.layout, &layout);
        EXPECT_EQ(change.device_type, c.header[2]);
        EXPECT_EQ(std::memcmp(change.new_side, record, layout.size), 0);
        EXPECT_FALSE(is_present(change.old_side + section.offset, field->bit));
    }
}

// Bits that name no field are dropped and read no bytes; a short input is io::underflow; a header of no QX
// record is refused.
TEST(parameter_records, reading_refuses_what_it_cannot_use) {
    // QX410I demodulator side: alarms flags 00 FC (bits 10 to 15 name nothing), data flags 00 FE.
    const bytes side = {0x00, 0x00, 0xFC, 0x00, 0x00, 0x00, 0xFE};
    io::binary::input in(side.data(), side.size());
    QX410I::demodulator record;
    read(in, record);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(std::memcmp(record.bytes, QX410I::demodulator{}.bytes, sizeof record.bytes), 0);

    // Radio flags say the 8-byte frequency follows, 3 bytes do.
    const bytes short_side = {0, 0, 0, 0, 0x01, 1, 2, 3};
    io::binary::input short_in(short_side.data(), short_side.size());
    try {
        read(short_in, record);
        ADD_FAILURE() << "no underflow";
    } catch (const io::underflow& e) {
        EXPECT_EQ(e.requested, 8u);
        EXPECT_EQ(e.available, 3u);
    }

    const bytes header_only = {0x01, '5', 200, 0, 0};
    EXPECT_THROW(read_change_record(header_only.data(), header_only.size()), io::underflow);
    for (const bytes& header :
         {bytes{0x01, '5', 203}, bytes{0x01, '6', 207}, bytes{0x01, ':', 3}, bytes{0x02, '5'}})
        EXPECT_THROW(read_change_record(header.data(), header.size()), generic_error) << int(header[1]);
}

// An output with room for the flags but not for an 8-byte field: io::overflow, what was written stays.
TEST(parameter_records, write_overflow_keeps_written_bytes) {
    QX410I::modulator record;
    put(record, radio, "TxFrequency", freq_a);
    std::uint8_t buffer[12] = {};
    io::buffer out(buffer, buffer + sizeof buffer);
    try {
        write(record, out);
        ADD_FAILURE() << "no overflow";
    } catch (const io::overflow& e) {
        EXPECT_EQ(e.requested, 8u);
        EXPECT_EQ(e.available, 6u);
    }
    EXPECT_EQ(out.position - buffer, 6);

    // One group alone.
    io::buffer group_out(buffer, buffer + sizeof buffer);
    write(record, radio, group_out);
    EXPECT_EQ(bytes(buffer, group_out.position), (bytes{0x02, 0x00} + freq_a));
}
