/*
 * Checks how errors are worded, how text is kept in buffers and fixed-width fields, and how
 * decimals are read, written and turned into stored integers. Failing calls run inside error_of,
 * which gives the error text, or an empty string when nothing was thrown, so success and refusal
 * are compared in the same way. The read functions move the caller's pointer past what they used,
 * which lets a number, its unit and its suffix be read by successive calls.
 */
#include <tuneboard/error.h>
#include <tuneboard/number.h>
#include <tuneboard/text.h>

#include "tuneboard_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace tuneboard {
namespace {

using tuneboard_test::error_of;

// The cause comes first, then a line break, then the outer text. A full stop ending the cause is
// dropped, so both spellings of the cause give the same result; the outer text keeps its own.
TEST(TuneboardErrors, DescribeChainsTheCauseAndCutsToTheBuffer) {
    generic_error with_stop("Index out of range.", generic_error("Parse error."));
    EXPECT_EQ(with_stop.text(), "Parse error\nIndex out of range.");
    generic_error without_stop("Index out of range.", generic_error("Parse error"));
    EXPECT_EQ(without_stop.text(), "Parse error\nIndex out of range.");
    text_error wrapped("in data field for key TARNWICK_ROLE.", text_error("Hubb: Unrecognized option."));
    EXPECT_EQ(wrapped.text(), "Hubb: Unrecognized option\nin data field for key TARNWICK_ROLE.");
    EXPECT_EQ(string_length_error(1).text(), "Text string exceeds maximum field width by 1 character(s).");

    char small[8];
    std::memset(small, 'x', sizeof small);
    // Eight bytes hold seven characters and the terminator. With a size of 5 below, four
    // characters remain.
    with_stop.describe(small, sizeof small);
    EXPECT_STREQ(small, "Parse e");
    string_length_error(12).describe(small, 5);
    EXPECT_STREQ(small, "Text");

    // A copy carries its own clone of the cause.
    generic_error copy = with_stop;
    ASSERT_NE(copy.inner, nullptr);
    EXPECT_NE(copy.inner.get(), with_stop.inner.get());
    EXPECT_EQ(copy.text(), with_stop.text());
}

TEST(TuneboardText, BoundedBufferAndFixedFields) {
    char storage[4];
    text_buffer buffer(storage, sizeof storage);
    buffer.append("ab");
    EXPECT_EQ(buffer.view(), "ab");
    // One free byte is left for the terminator: the next character is refused before it is written.
    EXPECT_EQ(error_of([&] { buffer.append('c'); }), "");
    // The three letters and the terminator now fill the four bytes.
    EXPECT_EQ(error_of([&] { buffer.append('d'); }), "buffer overrun");
    EXPECT_STREQ(storage, "abc");

    std::uint8_t field[11];
    std::memset(field, 0xAA, sizeof field);
    // Twelve characters exceed the eleven bytes by one. The width is checked before copying, so
    // the 0xAA pattern survives.
    EXPECT_EQ(error_of([&] { store_fixed_text(field, "twelve chars"); }),
              "Text string exceeds maximum field width by 1 character(s).");
    EXPECT_EQ(field[0], 0xAA) << "a refused text leaves the field";
    store_fixed_text(field, "eleven char");
    // A full field has no terminator, so it is compared by length and not as a C string.
    EXPECT_EQ(std::memcmp(field, "eleven char", 11), 0);
    EXPECT_EQ(fixed_text(field), "eleven char");
    // The two blanks are stored as text, and bytes 4 to 10 are cleared so that nothing of the
    // longer text before it remains.
    store_fixed_text(field, "ab  ");
    EXPECT_EQ(fixed_text(field), "ab  ");
    EXPECT_EQ(fixed_text_trimmed(field), "ab");
    EXPECT_EQ(field[4], 0);
    EXPECT_EQ(field[10], 0);
}

TEST(TuneboardText, FieldComparisons) {
    // Pads the text with zeros to the width. The text must not be longer than the width, because
    // std::copy does not check.
    auto field = [](std::string_view text, std::size_t width) {
        std::vector<std::uint8_t> f(width, 0);
        std::copy(text.begin(), text.end(), f.begin());
        return f;
    };
    EXPECT_EQ(compare_fixed_text(field("abc", 20), field("abd", 20)), -1);
    EXPECT_EQ(compare_fixed_text(field("abc", 20), field("abc", 20)), 0);
    EXPECT_EQ(compare_fixed_text(field("abcd", 20), field("abc", 20)), 1);
    // The twentieth byte decides: 'z' against the zero that pads the shorter text.
    EXPECT_EQ(compare_fixed_text(field(std::string(20, 'z'), 20), field(std::string(19, 'z'), 20)), 1)
        << "a full field has no terminator";
    EXPECT_TRUE(equal_trimmed(field("remote 1   ", 15), field("remote 1", 15)));
    // Trailing blanks are ignored in these comparisons, but leading ones count.
    EXPECT_FALSE(equal_trimmed(field(" remote", 15), field("remote", 15)));
    // Trimmed, the left side is a prefix of the right one and so sorts before it.
    EXPECT_TRUE(less_trimmed(field("alpha   ", 15), field("alpha b", 15)));
    EXPECT_FALSE(less_trimmed(field("alpha   ", 15), field("alpha", 15)));
    EXPECT_TRUE(equal_trimmed(field("     ", 15), field("", 15)));
}

TEST(TuneboardNumbers, WritesWithTheBestUnit) {
    struct row {
        std::string text;
        std::string expected;
    };
    // A decimal is built from a number and a power of ten: (27182, -2) is 271.82 and (5, 2) is
    // 500. The frequency row multiplies 9500000 by 100 to get 950000000 Hz. Zero milliseconds is
    // written without the blank that 7 gets.
    const row rows[] = {
        {format_bit_rate(512000), "512 Kbps"},
        {format_bit_rate(0), "0 bps"},
        {format_bit_rate(2048000), "2.048 Mbps"},
        {format_milliseconds(1500), "1.5 sec"},
        {format_milliseconds(7), "7 msec"},
        {format_milliseconds(0), "0msec"},
        {format_with_unit(decimal(9500000) * decimal(100), frequency_units), "950 MHz"},
        {format_with_unit(decimal(0), frequency_units), "0 Hz"},
        {format_decimal(decimal(-5, -3)), "-0.005"},
        {format_decimal(decimal(27182, -2)), "271.82"},
        {format_decimal(decimal(5, 2)), "500"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.text, r.expected);
}

TEST(TuneboardNumbers, ReadsNumbersUnitsAndSuffixes) {
    auto frequency = [](const char* text) {
        const char* p = text;
        // Must run before read_unit, which starts at the character where the number ended.
        decimal d = read_decimal(p);
        return format_decimal(d * read_unit(p, frequency_units));
    };
    for (const char* text : {"70 MHz", "70MHz", "70 mhz", "70mhz", "70 M"})
        EXPECT_EQ(frequency(text), "70000000") << text;
    EXPECT_EQ(error_of([&] { frequency("70"); }), "expected a unit specifier");
    EXPECT_EQ(error_of([&] { frequency("70 "); }), "expected a unit specifier");
    EXPECT_EQ(error_of([&] { frequency("70 X"); }), "expected a unit specifier");

    // The second point ends the number, and the pointer stays on it.
    const char* text = "1.2.3";
    EXPECT_EQ(format_decimal(read_decimal(text)), "1.2");
    EXPECT_STREQ(text, ".3");
    EXPECT_EQ(error_of([] {
                  const char* p = "-";
                  read_decimal(p);
              }),
              "decimal expected");
    // Twenty digits, above the largest signed 64-bit value, are refused and not wrapped.
    EXPECT_EQ(error_of([] {
                  const char* p = "12345678901234567890";
                  read_decimal(p);
              }),
              "decimal overflow");

    const char* percent = "85%";
    read_decimal(percent);
    EXPECT_TRUE(skip_suffix(percent, "%"));
    const char* db = "10 DB";
    // Called to move the pointer past the number; the value is not needed.
    read_decimal(db);
    EXPECT_FALSE(skip_suffix(db, " dB")) << "suffixes match with their case";
    EXPECT_STREQ(db, " DB");
}

TEST(TuneboardNumbers, ConvertsToStoredIntegers) {
    struct row {
        std::function<std::uint32_t()> convert;
        std::string error;
        std::uint32_t value;
    };
    // The second argument is the largest value allowed and is itself accepted. Fractions are cut,
    // not rounded: 2.9 becomes 2.
    const row rows[] = {
        {[] { return to_unsigned(decimal(300), 255); }, "integer overflow", 0},
        {[] { return to_unsigned(decimal(-1), 255); }, "negative not allowed", 0},
        {[] { return to_unsigned(decimal(29, -1), 255); }, "", 2},
        {[] { return to_unsigned(decimal(4294967295LL), UINT32_MAX); }, "", 4294967295u},
        {[] { return to_unsigned(decimal(4294967296LL), UINT32_MAX); }, "integer overflow", 0},
        {[] {
             const char* p = "+25";
             return read_unsigned(p, 255);
         },
         "", 25},
        {[] {
             const char* p = "256";
             return read_unsigned(p, 255);
         },
         "integer overflow", 0},
        {[] {
             const char* p = "256";
             return read_unsigned(p, 65535);
         },
         "", 256},
        {[] {
             const char* p = "25 minutes";
             return read_unsigned(p, 255);
         },
         "", 25},
        {[] {
             // Leading blanks are not skipped; the caller must do that first.
             const char* p = " 25";
             return read_unsigned(p, 255);
         },
         "integer expected", 0},
        {[] {
             const char* p = "-1";
             return read_unsigned(p, 255);
         },
         "negative not allowed", 0},
        {[] {
             const char* p = "c000";
             return read_unsigned(p, 65535, 16);
         },
         "", 0xC000},
        {[] {
             // Hexadecimal 10000 is 65536, one above the limit.
             const char* p = "10000";
             return read_unsigned(p, 65535, 16);
         },
         "integer overflow", 0},
        {[] {
             const char* p = "4294967296";
             return read_unsigned(p, UINT32_MAX);
         },
         "integer overflow", 0},
        {[] {
             // The lowest 32-bit value is accepted, and the cast keeps its bits. Its positive
             // counterpart in the next row is one above the highest.
             const char* p = "-2147483648";
             return static_cast<std::uint32_t>(read_signed32(p));
         },
         "", 0x80000000u},
        {[] {
             const char* p = "2147483648";
             return static_cast<std::uint32_t>(read_signed32(p));
         },
         "integer overflow", 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::uint32_t value = 0;
        EXPECT_EQ(error_of([&] { value = rows[i].convert(); }), rows[i].error) << "row " << i;
        // After a refusal nothing was assigned, so the value column has no meaning in those rows.
        if (rows[i].error.empty()) {
            EXPECT_EQ(value, rows[i].value) << "row " << i;
        }
    }
}

} // namespace
} // namespace tuneboard
