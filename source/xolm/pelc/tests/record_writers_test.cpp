/*
 * Checks which part of a record each writer turns into text. Records are built here, written
 * through a stream over a fixed buffer and compared with the expected label or number.
 */
#include "record_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The writer gets the record's address; the stream's text is copied before the buffer goes away.
template <class Record, class Writer>
std::u16string written(const Record& record, Writer write) {
    WCHAR buffer[64];
    io::text::output_stream<WCHAR> out(buffer);
    write(out, &record);
    return std::u16string(out.text());
}

} // namespace

TEST(record_writers, device_type_labels_by_first_byte) {
    struct record {
        std::uint8_t type;
        std::uint8_t rest[3];
    };
    struct {
        std::uint8_t code;
        const char16_t* text;
    } const cases[] = {
        {0, u"none"},
        {17, u"Halmoor QX410 Outdoor Unit"},
        {200, u"Halmoor QX410 70MHz Modulator"},
        {203, u"Halmoor QX410 L-Band Demodulator"},
        {205, u"Halmoor QX40X 70MHz Demodulator"},
        {207, u"Halmoor QX40X L-Band Demodulator"},
        {204, u"(invalid)"},
        {206, u"(invalid)"},
        {52, u"(invalid)"}, // a unit type code is no device type
        {255, u"(invalid)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The bytes after the first begin with 200, itself a known code, so reading the wrong byte
        // would change the label.
        EXPECT_EQ(written(record{c.code, {200, 201, 202}}, pelc::write_unit_type_label), c.text);
    }
    WCHAR small[8];
    io::text::output_stream<WCHAR> out(small);
    const record modulator{200, {}};
    // Eight characters cannot hold the label of 200; the writer has to throw, not cut it.
    EXPECT_THROW(pelc::write_unit_type_label(out, &modulator), io::overflow);
}

TEST(record_writers, signed_counts_by_first_member) {
    struct record {
        std::int32_t count;
        std::int32_t rest;
    };
    struct {
        std::int32_t count;
        const char16_t* text;
    } const cases[] = {
        {0, u"0"}, {-1, u"-1"}, {7, u"7"}, {2147483647, u"2147483647"}, {-2147483647 - 1, u"-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The 99 must not show up in the text.
        EXPECT_EQ(written(record{c.count, 99}, pelc::write_signed_count), c.text);
    }
}
