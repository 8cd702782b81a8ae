// The position texts of a site's page: tenths of a degree with the hemisphere letter, the heading as a
// plain number, and the fields read back into micro-degrees as atof reads their numbers.
#include "positions.h"

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace network_console;

// Gives the text an error shows to the user, so that the tests can compare the message and not
// just the fact of a throw.
std::u16string describe(const ::error& e) {
    WCHAR text[128] = {};
    e.describe(text, 128);
    return text;
}

TEST(network_console_positions, values_are_shown_with_one_decimal_and_their_letter) {
    // Values are in millionths of a degree and are rounded for display: 10'040'000 becomes 10.0
    // and 89'999'999 becomes 90.0. The letter follows the sign of the value and not of the rounded
    // number, so -1 shows as 0.0°S, while 0 counts as north and east. The smallest LONG has no
    // positive counterpart in the type, which makes it a case of its own.
    const struct {
        LONG value;
        std::u16string latitude, longitude, heading;
    } cases[] = {
        {0, u"0.0°N", u"0.0°E", u"0.0°"},
        {-12'500'000, u"12.5°S", u"12.5°W", u"-12.5°"},
        {10'040'000, u"10.0°N", u"10.0°E", u"10.0°"},
        {89'999'999, u"90.0°N", u"90.0°E", u"90.0°"},
        {-1, u"0.0°S", u"0.0°W", u"-0.0°"},
        {2'147'483'647, u"2147.5°N", u"2147.5°E", u"2147.5°"},
        {-2'147'483'647 - 1, u"2147.5°S", u"2147.5°W", u"-2147.5°"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hemisphere_text(c.value, u'N', u'S'), c.latitude) << c.value;
        EXPECT_EQ(hemisphere_text(c.value, u'E', u'W'), c.longitude) << c.value;
        // The heading has no letter, so it keeps its minus sign, even on a value that rounds to
        // zero.
        EXPECT_EQ(heading_text(c.value), c.heading) << c.value;
    }
}

TEST(network_console_positions, fields_read_back_by_their_letter_and_number) {
    // The letter may be in either case and may follow a blank; the number may have leading blanks,
    // a plus or an exponent, and counts as 0 when it is absent. The letter sets the sign: S makes
    // 12.5 negative, and a minus together with S comes out positive, at 2'999'999. The last two
    // rows are the exact limits of LONG.
    const struct {
        std::u16string text;
        LONG latitude;
    } cases[] = {
        {u"12.5°S", -12'500'000},
        {u"45 s", -45'000'000},
        {u"45n", 45'000'000},
        {u"  +1.25 N", 1'250'000},
        {u"-3S", 2'999'999},
        {u"0.000001N", 1},
        {u"N", 0},
        {u"1e1N", 10'000'000},
        {u"2147.483647N", 2'147'483'647},
        {u"2147.483648S", -2'147'483'647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_hemisphere(c.text, u'N', u'S', latitude_missing), c.latitude)
            << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(read_hemisphere(u"10.04E", u'E', u'W', longitude_missing), 10'040'000);
    // Showing loses digits that reading keeps: 10.04E reads as 10'040'000 but is shown as 10.0°E,
    // and that text would read back as 10'000'000.
    EXPECT_EQ(hemisphere_text(10'040'000, u'E', u'W'), u"10.0°E");
    EXPECT_EQ(read_hemisphere(u"7.5 w", u'E', u'W', longitude_missing), -7'500'000);
    // The letter is looked for in the first 31 characters only.
    EXPECT_THROW(read_hemisphere(std::u16string(31, u' ') + u"N", u'N', u'S', latitude_missing), ::error);
}

TEST(network_console_positions, a_field_without_its_letter_or_beyond_the_range_is_refused) {
    const struct {
        std::u16string text;
        char16_t positive, negative;
        // The caller supplies the text for an absent letter, and it must come back as the error's
        // text. Overflow has one text whatever the letter.
        const WCHAR* missing;
        std::u16string error;
    } cases[] = {
        {u"45", u'N', u'S', latitude_missing, u"must specify north or south"},
        {u"45E", u'N', u'S', latitude_missing, u"must specify north or south"},
        {u"10.0", u'E', u'W', longitude_missing, u"must specifify east or west"},
        {u"2147.4836475N", u'N', u'S', latitude_missing, u"integer overflow"},
        {u"2147.4836485S", u'N', u'S', latitude_missing, u"integer overflow"},
        {u"3000E", u'E', u'W', longitude_missing, u"integer overflow"},
        {u"1e300W", u'E', u'W', longitude_missing, u"integer overflow"},
        {u"nanN", u'N', u'S', latitude_missing, u"integer overflow"},
    };
    for (const auto& c : cases) {
        try {
            // A throw is the expected way out. Reaching the next line records a failure, and the
            // loop still goes on to the remaining rows.
            read_hemisphere(c.text, c.positive, c.negative, c.missing);
            ADD_FAILURE() << std::string(c.text.begin(), c.text.end()) << " was read";
        } catch (const ::error& e) {
            EXPECT_EQ(describe(e), c.error) << std::string(c.text.begin(), c.text.end());
        }
    }
}

TEST(network_console_positions, the_heading_reads_as_a_plain_number) {
    // No letter is needed here, and whatever follows the number is ignored, be it a degree sign or
    // an x. Text that does not start with a number gives 0 and no error.
    const struct {
        std::u16string text;
        LONG heading;
    } cases[] = {
        {u"12.5°", 12'500'000}, {u"-3", -2'999'999},   {u"", 0},    {u"abc", 0},
        {u"  7x", 7'000'000},   {u"0.5e1", 5'000'000}, {u"--1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_heading(c.text), c.heading) << std::string(c.text.begin(), c.text.end());
    // 2148 degrees are 2'148'000'000 millionths, above the LONG limit of 2'147'483'647; range is
    // still checked where bad text is let through.
    EXPECT_THROW(read_heading(u"2148"), ::error);
}

} // namespace
