#include <panekit/config/numbers.h>
#include <panekit/config/text_values.h>

#include <foundation/model_numbers.h>

#include <foundation/error.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>

using namespace ui::config;

namespace {

template <class T>
std::u16string written(const T& value) {
    WCHAR buffer[64];
    io::text::output_stream<WCHAR> out(buffer);
    out << value;
    return std::u16string(out.text());
}

std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return krx::platform::to_utf8(buffer);
}

// What a reader makes of a text: the value written back, or the error's message; and how far it read.
template <class T>
std::string read_back(const std::u16string& text, std::size_t* consumed = nullptr) {
    io::text::input in(text.data(), text.data() + text.size());
    try {
        const T value = io::text::read<T>(in);
        if (consumed)
            *consumed = static_cast<std::size_t>(in.position() - in.begin());
        return krx::platform::to_utf8(written(value));
    } catch (const error& e) {
        return message_of(e);
    }
}

struct read_case {
    const char16_t* text;
    const char* result;
    std::size_t consumed = 0;
};

constexpr const char* dot_expected = "Expected a char with a value of '.'.";
constexpr const char* dash_expected = "Expected a char with a value of '-'.";
constexpr const char* dash_met = "Encountered a char with an enexpected value of '-'.";
constexpr const char* byte_expected = "Expected a integer<unsigned char,10,0,struct default_tag>.";
constexpr const char* hex_expected = "Expected a integer<unsigned char,16,2,struct default_tag>.";

} // namespace

TEST(ip_address, read_cases) {
    const read_case cases[] = {
        {u"10.0.0.1", "10.0.0.1", 8},
        {u"192.168.000.001x", "192.168.0.1", 15},
        {u"+1.2.3.4", "1.2.3.4", 8},
        {u"255.255.255.255", "255.255.255.255", 15},
        {u"10.0.0.256", "integer overflow"},
        {u"10.0.0.", byte_expected},
        {u"", byte_expected},
        {u"10.0.0", dot_expected},
        {u"10 .0.0.1", dot_expected},
        {u"10,0,0,1", dot_expected},
        {u"10.-1.0.1", dash_met},
        {u"\u0661.0.0.1", byte_expected}, // a digit of another script is no digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        std::size_t consumed = 0;
        EXPECT_EQ(read_back<ip_address>(c.text, &consumed), c.result);
        EXPECT_EQ(consumed, c.consumed);
    }
    io::text::input in(u"10.0.0.1");
    EXPECT_EQ(io::text::read<ip_address>(in).value, 0x0A000001u);
    EXPECT_EQ(written(ip_address{0}), u"0.0.0.0");
}

TEST(mac_address, read_cases) {
    const read_case cases[] = {
        {u"001a2b-3c4d5e", "001A2B-3C4D5E", 13},
        {u"001A2B-3C4D5E", "001A2B-3C4D5E", 13},
        {u"+00+1A+2B-3C4D5Eff", "001A2B-3C4D5E", 16}, // what follows the sixth byte stays unread
        {u"1a2b3-c4d5e", "1A2B03-C4D50E", 11},        // a byte takes one or two digits
        {u"001A2B-3C4D5E6", "001A2B-3C4D5E", 13},
        {u"0123-456", dash_met},
        {u"00-1A-2B-3C-4D-5E", dash_met},
        {u"001A2B3C4D5E", dash_expected},
        {u"001A2B-", hex_expected},
        {u"", hex_expected},
        {u"G01A2B-3C4D5E", hex_expected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        std::size_t consumed = 0;
        EXPECT_EQ(read_back<mac_address>(c.text, &consumed), c.result);
        EXPECT_EQ(consumed, c.consumed);
    }
    io::text::input in(u"FFFFFF-FFFFFF");
    EXPECT_EQ(io::text::read<mac_address>(in).value, 0xFFFFFFFFFFFFu);
}

namespace {

struct fixed_case {
    const char16_t* text;
    const char* bytes; // the field's bytes as stored, its size given by the test's N
    std::size_t consumed;
};

template <std::size_t N>
std::string stored(const std::u16string& text, std::size_t& consumed) {
    io::text::input in(text.data(), text.data() + text.size());
    const fixed_len_string<N> value = io::text::read<fixed_len_string<N>>(in);
    consumed = static_cast<std::size_t>(in.position() - in.begin());
    return std::string(value.bytes, N);
}

} // namespace

TEST(fixed_len_string, read_cases) {
    const fixed_case cases[] = {
        {u"ab", "ab\0\0", 2},
        {u"abcd", "abcd", 4},
        {u"abcdef", "abcd", 4},
        {u"a\u00e9", "a\xe9\0\0", 2},
        {u"\u20ac1",
         "\x80"
         "1\0\0",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        std::size_t consumed = 0;
        EXPECT_EQ(stored<4>(c.text, consumed), std::string(c.bytes, 4));
        EXPECT_EQ(consumed, c.consumed);
    }
    // An empty field is one space and zeros, not four spaces.
    std::size_t consumed = 0;
    EXPECT_EQ(stored<4>(std::u16string(), consumed), std::string(" \0\0\0", 4));
    // A character 0 ends the text.
    EXPECT_EQ(stored<4>(std::u16string(u"ab\0cd", 5), consumed), std::string("ab\0\0", 4));
    EXPECT_EQ(consumed, 2u);
    // Thirty characters into a 25-byte field: the first 25, no terminator.
    const std::u16string thirty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    EXPECT_EQ(stored<25>(thirty, consumed), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(consumed, 25u);
}

// A character the ANSI code page cannot hold is refused, not cut to its low byte; nothing is consumed.
TEST(fixed_len_string, characters_outside_the_code_page_are_refused) {
    for (const std::u16string text : {u"a\u0100", u"\u4e2d", u"ab\u0141"}) {
        SCOPED_TRACE(krx::platform::to_utf8(text));
        io::text::input in(text.data(), text.data() + text.size());
        try {
            io::text::read<fixed_len_string<4>>(in);
            ADD_FAILURE() << "read";
        } catch (const error& e) {
            EXPECT_EQ(message_of(e), krx::platform::to_utf8(unmappable_text));
        }
        EXPECT_EQ(in.position(), in.begin());
    }
}

TEST(fixed_len_string, written_up_to_the_first_zero) {
    WCHAR buffer[8];
    const struct {
        fixed_len_string<4> field;
        std::u16string shown;
    } cases[] = {
        {{{'a', 'b', 0, 0}}, u"ab"},
        {{{0, 'b', 0, 0}}, u""},
        {{{' ', ' ', ' ', ' '}}, u"    "},
        {{{'a', 'b', 'c', 'd'}}, u"abcd"},
        {{{'\xe9', '\x80', 0, 0}}, u"\u00e9\u20ac"},
    };
    for (const auto& c : cases) {
        io::text::output_stream<WCHAR> out(buffer);
        out << c.field;
        EXPECT_EQ(std::u16string(buffer), c.shown);
    }
    // All four bytes need room, whatever the text's length.
    WCHAR small[4];
    io::text::output_stream<WCHAR> out(small);
    const fixed_len_string<4> one{{'a', 0, 0, 0}};
    EXPECT_THROW(out << one, io::overflow);
    EXPECT_EQ(small[0], 0);
}

namespace {

// A text read as a number field of Traits and written back, or the error's message.
template <class Traits>
std::string number_back(const std::u16string& text) {
    io::text::input in(text.data(), text.data() + text.size());
    try {
        using storage = typename Traits::value_type;
        const storage value = read_number<Traits, storage>(in);
        return krx::platform::to_utf8(written(number<Traits>{value}));
    } catch (const error& e) {
        return message_of(e);
    }
}

template <class Traits>
typename Traits::value_type number_of(const std::u16string& text) {
    io::text::input in(text.data(), text.data() + text.size());
    return read_number<Traits, typename Traits::value_type>(in);
}

namespace QX410L = tarnwick::datatypes::QX410L;
namespace QX404L = tarnwick::datatypes::QX404L;

struct number_case {
    const char16_t* text;
    const char* result;
};

} // namespace

TEST(number_field, frequency_cases) {
    const number_case cases[] = {
        {u"70MHz", "70MHz"},
        {u"70mhz", "70MHz"},
        {u"70M", "70MHz"},
        {u"70m", "70MHz"},
        {u"70mh", "70MHz"},
        {u"70K", "70KHz"},
        {u"70MHzXYZ", "70MHz"},
        {u"1.5GHz", "1.5GHz"},
        {u"1500000000Hz", "1.5GHz"},
        {u"999Hz", "999Hz"},
        {u"1000Hz", "1KHz"},
        {u"0h", "0Hz"},
        {u"0.9Hz", "0Hz"},
        {u"70 MHz", "expected a unit specifier"},
        {u"70", "expected a unit specifier"},
        {u"MHz", "decimal expected"},
        {u"", "decimal expected"},
        {u"-5KHz", "unexpected negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        EXPECT_EQ(number_back<QX410L::abs_frequency_traits>(c.text), c.result);
    }
    EXPECT_EQ(number_of<QX410L::abs_frequency_traits>(u"70MHz"), 70000000u);
}

TEST(number_field, storage_range_and_resolution_cases) {
    constexpr const char* unit = "expected a unit specifier";
    struct {
        const char16_t* text;
        const char* sweep;     // unsigned long, Hz
        const char* power;     // QX410L short, 0.1 dBm
        const char* power404;  // QX404L signed char, 0.1 dBm
        const char* threshold; // unsigned char, 0.1 dB
    } const cases[] = {
        {u"-12.55dBm", unit, "-12.5dBm", "-12.5dBm", "unexpected negative"},
        {u"12.59dBm", unit, "12.5dBm", "12.5dBm", "12.5dB"},
        {u"13dBm", unit, "13dBm", "integer overflow", "13dB"},
        {u"0.05dB", unit, "0dBm", "0dBm", "0dB"},
        {u"25.5d", unit, "25.5dBm", "integer overflow", "25.5dB"},
        {u"25.6dB", unit, "25.6dBm", "integer overflow", "integer overflow"},
        {u"-0.1dB", unit, "-0.1dBm", "-0.1dBm", "unexpected negative"},
        {u"5GHz", "integer overflow", unit, unit, unit},
        {u"4.294967295GHz", "4.294967295GHz", unit, unit, unit},
        {u"4.2949672955GHz", "4.294967295GHz", unit, unit, unit},
        {u"-1Hz", "unexpected negative", unit, unit, unit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        EXPECT_EQ(number_back<QX410L::sweep_range_traits>(c.text), c.sweep);
        EXPECT_EQ(number_back<QX410L::tx_pwr_level_traits>(c.text), c.power);
        EXPECT_EQ(number_back<QX404L::tx_pwr_level_traits>(c.text), c.power404);
        EXPECT_EQ(number_back<QX410L::ebno_alarm_pt_traits>(c.text), c.threshold);
    }
    EXPECT_EQ(number_of<QX410L::tx_pwr_level_traits>(u"-12.55dBm"), -125);
}
