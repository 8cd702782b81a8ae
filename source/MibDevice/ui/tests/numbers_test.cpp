// The numeric parameters of the models by tables of cases: display texts at the unit boundaries, the
// 1024-based sizes, the one negative scale, the words for values not available, parsing with and without
// units (truncation toward zero, 32-bit overflow), and the range check of the limited parameters.
#include "number_types.h"

#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui;

// The code under test writes UTF-16, so texts are converted to UTF-8 here to compare with plain
// string literals and to join with std::string.
std::string narrow_text(std::u16string_view text) {
    return krx::platform::to_utf8(text);
}

// The buffer starts zeroed, so the result is an empty string if describe writes nothing into it.
std::string error_of(const ::error& e) {
    WCHAR text[260] = {};
    e.describe(text, 260);
    return narrow_text(text);
}

// Streams a value into a fixed buffer of `length` characters and returns what arrived. If an
// insertion throws, the part already written comes back with the error's text behind it in angle
// brackets, so one string comparison covers both the partial output and the error.
template <class V>
std::string shown(const V& value, std::size_t length = 64) {
    std::vector<WCHAR> buffer(length);
    io::text::output_stream<WCHAR> out(buffer.data(), length);
    // The using declarations put the operators of both namespaces into lookup for this block, so
    // one template serves number<T> and the qx types alike.
    try {
        using io::text::operator<<;
        using qx::operator<<;
        out << value;
    } catch (const ::error& e) {
        return narrow_text(out.text()) + " <" + error_of(e) + ">";
    }
    return narrow_text(out.text());
}

// A plain function pointer for the formatter lets rows with different traits share one array: each
// text_of<T> is its own function with the same signature, and offset_text matches it for
// frequency_offset, which is not a number<T>. An empty `what` is fine, since the raw value goes
// into the trace too.
struct shown_case {
    const char* what;
    std::string (*text)(std::int32_t);
    std::int32_t raw;
    const char* expected;
};
template <class T>
std::string text_of(std::int32_t raw) {
    return shown(number<T>{raw});
}
std::string offset_text(std::int32_t raw) {
    return shown(qx::frequency_offset{raw});
}

// A raw 700000 counted in 100 Hz is 70000000 Hz, hence 70MHz. Sizes divide by 1024, so 1536 gives
// 1.5KB while 1000 stays 1000B. With the negative scale a raw 105 reads -10.5dBm and a raw -10
// reads 1dBm. For the offset 99999 means not available, while its neighbour 99998 is an ordinary
// 9.9998MHz. The most negative case is written -2147483647 - 1 because 2147483648 does not fit a
// 32-bit int.
TEST(qx520l_ui_numbers, display_texts_in_the_largest_unit_not_above_the_magnitude) {
    const shown_case cases[] = {
        {"QX520 frequencies count 100 Hz", text_of<qx::frequency_traits>, 700000, "70MHz"},
        {"", text_of<qx::frequency_traits>, 11400000, "1.14GHz"},
        {"", text_of<qx::frequency_traits>, 0, "0Hz"},
        {"Hz of scale 1 below a KHz", text_of<qx410L::frequency_traits>, 999, "999Hz"},
        {"a KHz", text_of<qx410L::frequency_traits>, 1000, "1KHz"},
        {"just below a MHz", text_of<rt3180::frequency_traits>, 999999, "999.999KHz"},
        {"a MHz", text_of<qx530::frequency_traits>, 1000000, "1MHz"},
        {"negative by magnitude", text_of<qx410L::frequency_traits>, -2500, "-2.5KHz"},
        {"kHz sweep", text_of<qx::frequency_khz_traits>, 32, "32KHz"},
        {"the largest sweep", text_of<qx::frequency_khz_traits>, 2147483647, "2.147483647THz"},
        {"rates", text_of<qx::data_rate_traits>, 2048000, "2.048Mbps"},
        {"", text_of<rt3180A::data_rate_traits>, 0, "0bps"},
        {"sizes step by 1024", text_of<qx::buffer_size_traits>, 1023, "1023B"},
        {"", text_of<qx::buffer_size_traits>, 1024, "1KB"},
        {"", text_of<qx::buffer_size_traits>, 1536, "1.5KB"},
        {"", text_of<qx::buffer_size_traits>, 1000, "1000B"},
        {"", text_of<qx::buffer_size_traits>, 1048576, "1MB"},
        {"", text_of<qx::buffer_size_traits>, 0, "0B"},
        {"the one negative scale", text_of<qx::tx_power_traits>, 105, "-10.5dBm"},
        {"", text_of<qx::tx_power_traits>, 0, "0dBm"},
        {"", text_of<qx::tx_power_traits>, 400, "-40dBm"},
        {"", text_of<qx::tx_power_traits>, -10, "1dBm"},
        {"positive scales", text_of<qx410L::tx_power_traits>, -105, "-10.5dBm"},
        {"", text_of<qx530::rx_power_traits>, -605, "-60.5dBm"},
        {"", text_of<rt3180::rx_power_traits>, -60, "-60dBm"},
        {"tenths of a dB", text_of<qx410I::ebn0_traits>, 85, "8.5dB"},
        {"other models have no word for 999", text_of<rt3180A::ebn0_traits>, 999, "99.9dB"},
        {"", text_of<qx530::ebn0_traits>, 16, "1.6dB"},
        {"the QX520's word", text_of<qx::ebn0_traits>, 999, "N/A"},
        {"", text_of<qx::ebn0_traits>, 16, "1.6dB"},
        {"", text_of<qx::ebn0_traits>, 160, "16dB"},
        {"", text_of<qx::remote_ebn0_traits>, 999, "99.9dB"},
        {"", text_of<rt3180::temperature_traits>, 35, "35c"},
        {"", text_of<qx::buffer_fill_state_traits>, 50, "50%"},
        {"the most negative", text_of<qx410L::frequency_traits>, -2147483647 - 1, "-2.147483648GHz"},
        {"offset not available", offset_text, 99999, "N/A"},
        {"", offset_text, 99998, "9.9998MHz"},
        {"", offset_text, -125, "-12.5KHz"},
        {"", offset_text, 3, "300Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.raw));
        EXPECT_EQ(c.text(c.raw), c.expected);
    }
    // The foundation's decimal text and the unit each go out whole or not at all.
    EXPECT_EQ(shown(number<qx::tx_power_traits>{105}, 4),
              " <An overflow occured, 5 was requested when only 3 was available.>");
    // A length of 7 leaves 6: the number takes 5, and the 3 characters of dBm find room for 1, so
    // the number stands without its unit.
    EXPECT_EQ(shown(number<qx::tx_power_traits>{105}, 7),
              "-10.5 <An overflow occured, 3 was requested when only 1 was available.>");
}

// N counts the literal's terminating zero, so N - 1 characters are copied, at most 5. The value
// starts zeroed, which leaves zero bytes behind a shorter text; "" copies nothing.
template <std::size_t N>
qx::ber ber_of(const char (&text)[N]) {
    qx::ber b{};
    std::memcpy(b.chars, text, N - 1 < 5 ? N - 1 : 5);
    return b;
}
template <std::size_t N>
qx::rx_signal_level level_of(const char (&text)[N]) {
    qx::rx_signal_level l{};
    std::memcpy(l.chars, text, N - 1 < 5 ? N - 1 : 5);
    return l;
}

TEST(qx520l_ui_numbers, the_devices_texts_of_the_error_rate_and_the_signal_level) {
    const struct {
        qx::ber value;
        const char* expected;
    } rates[] = {
        {ber_of(""), "N/A"},
        {ber_of("9999"), "N/A"},
        {ber_of("27183"), "2.7183E-6"},
        {ber_of("5"), "5E-10"},
        {ber_of("250"), "2.5E-8"},
        {ber_of("1"), "1E-10"},
        {ber_of("99999"), "9.9999E-6"},
        {ber_of("0"), "0E-10"},
        {ber_of("12x"), "1.2E-9"},
    };
    // The digits count steps of 1E-10, shown with one digit before the point: 250 becomes 2.5E-8
    // and 27183 becomes 2.7183E-6. Exactly 9999 reads as not available, while 99999 is a rate.
    // Reading stops at the first other character, so 12x counts as 12.
    for (const auto& c : rates)
        EXPECT_EQ(shown(c.value), c.expected) << c.expected;
    // The bracket comes from shown, which appends the error in this form. The same search would
    // prove nothing for signal levels, where < is part of a good text.
    EXPECT_NE(shown(ber_of("x1")).find('<'), std::string::npos) << "no digit: the reader's error";

    // A leading LT turns into < and GT into >, and the unit follows whatever remains, so a bare LT
    // still gives <dBm.
    const struct {
        qx::rx_signal_level value;
        const char* expected;
    } levels[] = {
        {level_of("LT-60"), "<-60dBm"}, {level_of("GT-30"), ">-30dBm"},  {level_of("-45"), "-45dBm"},
        {level_of("LT"), "<dBm"},       {level_of("-12.5"), "-12.5dBm"},
    };
    for (const auto& c : levels)
        EXPECT_EQ(shown(c.value), c.expected) << c.expected;

    // Read-only: a parse leaves them.
    qx::ber rate = ber_of("250");
    // 99 differs from the 250 already held, so a parse that stored anything would show in the
    // digits compared below.
    io::text::input in(u"99");
    qx::operator>>(in, rate);
    EXPECT_EQ(std::string(rate.chars, 3), "250");
}

struct parse_case {
    const char* what;
    std::int32_t (*parse)(const std::u16string&, std::string&, std::size_t&);
    std::u16string text;
    std::int32_t raw;     // when error is empty
    std::string error;    // the error's text
    std::size_t consumed; // characters read
};
// Runs one read so that success and failure report in the same way. The value starts at -7, which
// no successful row expects; a read that throws skips the assignment and -7 comes back. The
// position is taken after the catch, so it is reported in both cases.
template <class T>
std::int32_t parse_of(const std::u16string& text, std::string& error, std::size_t& consumed) {
    io::text::input in(text.data(), text.data() + text.size());
    number<T> value{-7};
    try {
        value = io::text::read<number<T>>(in);
    } catch (const ::error& e) {
        error = error_of(e);
    }
    consumed = static_cast<std::size_t>(in.position() - in.begin());
    return value.value;
}

TEST(qx520l_ui_numbers, parsing_with_units_truncates_toward_zero_and_narrows_to_32_bits) {
    const parse_case cases[] = {
        {"a fixed unit is optional", parse_of<qx410L::ebn0_traits>, u"8.5", 85, "", 3},
        {"", parse_of<qx410L::ebn0_traits>, u"8.5dB", 85, "", 5},
        {"exact case only", parse_of<qx410L::ebn0_traits>, u"8.5db", 85, "", 3},
        {"truncation", parse_of<rt3180::ebn0_traits>, u"1.25dB", 12, "", 6},
        {"", parse_of<rt3180::ebn0_traits>, u"-1.25dB", -12, "", 7},
        {"a table unit is required", parse_of<qx::frequency_traits>, u"70", -7, "expected a unit specifier",
         2},
        {"a blank before it", parse_of<qx::frequency_traits>, u"70 MHz", -7, "expected a unit specifier", 2},
        {"any letter case", parse_of<qx::frequency_traits>, u"70mhz", 700000, "", 5},
        {"a leading part", parse_of<qx::frequency_traits>, u"70M", 700000, "", 3},
        {"", parse_of<qx::frequency_traits>, u"70MHz", 700000, "", 5},
        {"cut below 100 Hz", parse_of<qx::frequency_traits>, u"70.00005MHz", 700000, "", 11},
        {"k is KHz", parse_of<qx::frequency_khz_traits>, u"1k", 1, "", 2},
        {"", parse_of<qx::frequency_khz_traits>, u"32k", 32, "", 3},
        {"K is Kbps", parse_of<qx::data_rate_traits>, u"64K", 64000, "", 3},
        {"k is KB", parse_of<qx::buffer_size_traits>, u"3k", 3072, "", 2},
        {"the negative scale", parse_of<qx::tx_power_traits>, u"0dBm", 0, "", 4},
        {"", parse_of<qx::tx_power_traits>, u"-40dBm", 400, "", 6},
        {"", parse_of<qx::tx_power_traits>, u"-10.55dBm", 105, "", 9},
        {"beyond 32 bits", parse_of<qx::data_rate_traits>, u"3000000000bps", -7, "integer overflow", 13},
        {"no number", parse_of<qx::data_rate_traits>, u"Mbps", -7, "decimal expected", 0},
        {"a lone sign", parse_of<qx410L::tx_power_traits>, u"-", -7, "decimal expected", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + std::string(" ") + narrow_text(c.text));
        std::string error;
        std::size_t consumed = 0;
        const std::int32_t raw = c.parse(c.text, error, consumed);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(raw, c.raw) << "nothing stored on failure";
        // The position is compared after a successful parse. It shows what was taken as a unit:
        // 8.5dB uses all 5 characters, while 8.5db stops after 3 and leaves the letters unread.
        if (c.error.empty()) {
            EXPECT_EQ(consumed, c.consumed);
        }
    }

    // Starts at 5 so that a parse without effect would be noticed. -12.5KHz is -12500 Hz, or -125
    // steps of 100 Hz.
    qx::frequency_offset offset{5};
    io::text::input in(u"-12.5KHz");
    qx::operator>>(in, offset);
    EXPECT_EQ(offset.value, -125);
}

// With the negative scale the lowest power has the highest raw value, 400 against 0. The check
// must therefore follow the displayed order; comparing raw values with these limits would reject
// every power, as no number is both at least 400 and at most 0.
TEST(qx520l_ui_numbers, limits_in_display_order_and_the_range_error_text) {
    const auto lowest = number_of<qx::tx_power_traits>("-40dBm");
    const auto highest = number_of<qx::tx_power_traits>("0dBm");
    EXPECT_EQ(lowest.value, 400);
    EXPECT_EQ(highest.value, 0);
    EXPECT_EQ(number_of<qx::tx_power_traits>("-20dBm").value, 200);
    const auto sweep_low = number_of<qx::frequency_khz_traits>("1k");
    const auto sweep_high = number_of<qx::frequency_khz_traits>("32k");
    EXPECT_EQ(sweep_low.value, 1);
    EXPECT_EQ(sweep_high.value, 32);

    const struct {
        const char* what;
        std::u16string typed;
        // Selects the traits for reading and the pair of limits to check against.
        bool sweep;
        const char* error; // null: passes
    } cases[] = {
        {"on the lower limit", u"-40dBm", false, nullptr},
        {"on the upper limit", u"0dBm", false, nullptr},
        {"cut onto the limit", u"-40.05dBm", false, nullptr},
        {"below", u"-45dBm", false, "The value -45dBm is less than the limit of -40dBm."},
        {"above", u"1dBm", false, "The value 1dBm is greater than the limit of 0dBm."},
        {"a sweep too wide", u"40k", true, "The value 40KHz is greater than the limit of 32KHz."},
        {"a sweep too narrow", u"0k", true, "The value 0Hz is less than the limit of 1KHz."},
        {"a sweep within", u"16k", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Reading and checking share the try block, so an unexpected parse error also lands in
        // `error` and fails the comparison.
        try {
            io::text::input in(c.typed.data(), c.typed.data() + c.typed.size());
            // The cut happens in the read, before the check: -40.05dBm becomes raw 400 and lies on
            // the limit, while -45dBm becomes 450 and is below it. The message formats the parsed
            // value, so 0k is reported as 0Hz.
            if (c.sweep)
                check_range(io::text::read<number<qx::frequency_khz_traits>>(in), sweep_low, sweep_high);
            else
                check_range(io::text::read<number<qx::tx_power_traits>>(in), lowest, highest);
        } catch (const ::error& e) {
            error = error_of(e);
        }
        EXPECT_EQ(error, c.error ? c.error : "");
    }
}

} // namespace
