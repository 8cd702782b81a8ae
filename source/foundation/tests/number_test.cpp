#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/range_validation/range_error.h>
#include <foundation/unit.h>

#include <foundation/io/errors.h>
#include <foundation/text/errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using io::text::input;
using io::text::output_stream;

std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return utf8(buffer);
}

template <class Traits>
std::string text_of(typename Traits::value_type value) {
    WCHAR buffer[80];
    output_stream<WCHAR> out(buffer);
    out << number<Traits>{value};
    return utf8(out.text());
}

// What reading the text as number<Traits> gives: the value, or the message of the error it throws.
template <class Traits>
std::string read_as(std::u16string text) {
    input in(text.data(), text.data() + text.size());
    number<Traits> n{};
    try {
        in >> n;
    } catch (const error& e) {
        return message_of(e);
    }
    return std::to_string(n.value);
}

template <class Traits>
struct shown {
    typename Traits::value_type value;
    const char* text;
};

TEST(number_writer, picks_the_unit_by_size) {
    const shown<console::frequency_traits> frequencies[] = {
        {0, "0Hz"},
        {999, "999Hz"},
        {1000, "1KHz"},
        {1500000, "1.5MHz"},
        {70000000, "70MHz"},
        {1250000000, "1.25GHz"},
        {-1500, "-1.5KHz"},
        {-999, "-999Hz"},
        {5000000000000000, "5PHz"},
        {123456789012345, "123.456789012345THz"},
    };
    for (const auto& c : frequencies)
        EXPECT_EQ(text_of<console::frequency_traits>(c.value), c.text);

    const shown<service::bitrate_traits> rates[] = {
        {0, "0bps"},
        {1000, "1Kbps"},
        {64000, "64Kbps"},
        {1544000, "1.544Mbps"},
        {2048123, "2.048123Mbps"},
        {2147483647, "2.147483647Gbps"},
    };
    for (const auto& c : rates)
        EXPECT_EQ(text_of<service::bitrate_traits>(c.value), c.text);

    const shown<console::time_traits> times[] = {
        {0, "0ms"},
        {999, "999ms"},
        {1000, "1sec"},
        {59999, "59.999sec"},
        {60000, "1min"},
        {90000, "1.5min"},
        {4294967295u, "71582.78825min"},
    };
    for (const auto& c : times)
        EXPECT_EQ(text_of<console::time_traits>(c.value), c.text);
}

TEST(number_writer, power_scales_and_keeps_its_unit) {
    EXPECT_EQ(text_of<console::power_traits>(105), "-10.5dBm"); // tenths with the sign turned
    EXPECT_EQ(text_of<console::power_traits>(-3), "0.3dBm");
    EXPECT_EQ(text_of<console::power_traits>(0), "0dBm");
    EXPECT_EQ(text_of<console::power_traits>(-32768), "3276.8dBm");
    EXPECT_EQ(text_of<service::power_traits>(-1050), "-10.5dBm"); // hundredths
    EXPECT_EQ(text_of<service::power_traits>(5), "0.05dBm");
    EXPECT_EQ(text_of<service::power_traits>(100000 / 4), "250dBm");
}

TEST(number_writer, refuses_64_bit_values_beyond_the_mantissa) {
    EXPECT_EQ(text_of<console::frequency_traits>(decimal::max_mantissa), "144.115188075855871PHz");
    WCHAR buffer[80];
    output_stream<WCHAR> out(buffer);
    try {
        out << number<console::frequency_traits>{decimal::max_mantissa + 1};
        FAIL() << "no error";
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), "decimal overflow");
    }
}

struct read_case {
    std::u16string text;
    const char* result; // the value read, or the error's message
};

TEST(number_reader, frequency_needs_a_unit_directly_after_the_number) {
    const read_case cases[] = {
        {u"70MHz", "70000000"},
        {u"70mhz", "70000000"},
        {u"1.5Hz", "1"}, // toward zero
        {u"0.000001MHz", "1"},
        {u"2.5K", "2500"}, // a leading part of a label is enough
        {u"4294967295Hz", "4294967295"},
        {u"4.294967296GHz", "integer overflow"},
        {u"5000000GHz", "integer overflow"},
        {u"70 MHz", "expected a unit specifier"},
        {u"70", "expected a unit specifier"},
        {u"70xHz", "expected a unit specifier"},
        {u"MHz", "decimal expected"},
        {u"-1KHz", "unexpected negative"},
        {u"144115188075855871PHz", "decimal overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<console::frequency_traits>(c.text), c.result);
    }
    EXPECT_EQ(read_as<service::frequency_traits>(u"-1KHz"), "integer overflow");
    EXPECT_EQ(read_as<service::frequency_traits>(u"3GHz"), "3000000000");
}

TEST(number_reader, bit_rates_of_the_console_and_of_the_modules) {
    const read_case console_cases[] = {
        {u"512Kbps", "512000"},         {u"1.544Mbps", "1544000"},         {u"4Gbps", "4000000000"},
        {u"5Gbps", "integer overflow"}, {u"-1bps", "unexpected negative"}, {u"0bps", "0"},
    };
    for (const auto& c : console_cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<console::bitrate_traits>(c.text), c.result);
    }
    // A module keeps bit rates in a signed 32-bit field: what it cannot hold is refused, not wrapped.
    const read_case module_cases[] = {
        {u"2.147483647Gbps", "2147483647"},
        {u"2.147483648Gbps", "integer overflow"},
        {u"4Gbps", "integer overflow"},
        {u"-1bps", "integer overflow"},
        {u"64K", "64000"},
    };
    for (const auto& c : module_cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<service::bitrate_traits>(c.text), c.result);
    }
}

TEST(number_reader, power_unit_is_optional) {
    const read_case console_cases[] = {
        {u"-10.5", "105"},
        {u"-10.5dBm", "105"},
        {u"-10.55dBm", "105"},
        {u"3276.7", "-32767"},
        {u"-3276.7", "32767"},
        {u"-3276.8", "integer overflow"},
        {u"3276.8", "-32768"},
        {u"3276.9", "integer overflow"},
        {u"dBm", "decimal expected"},
    };
    for (const auto& c : console_cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<console::power_traits>(c.text), c.result);
    }
    const read_case module_cases[] = {
        {u"-10.5dBm", "-1050"},
        {u"0.055", "5"},
        {u"327.67", "32767"},
        {u"-327.69", "integer overflow"},
    };
    for (const auto& c : module_cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<service::power_traits>(c.text), c.result);
    }
}

TEST(number_reader, console_times) {
    const read_case cases[] = {
        {u"2sec", "2000"},
        {u"1.5min", "90000"},
        {u"5m", "5"}, // "ms" leaves one character unmatched, "min" two
        {u"5min", "300000"},
        {u"5MS", "5"},
        {u"999ms", "999"},
        {u"5", "expected a unit specifier"},
        {u"-1sec", "unexpected negative"},
        {u"71582.7883min", "integer overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(read_as<console::time_traits>(c.text), c.result);
    }
}

TEST(number_reader, consumes_what_it_read_and_stores_nothing_on_failure) {
    std::u16string text = u"70MHz, 5";
    input in(text.data(), text.data() + text.size());
    number<console::frequency_traits> n{};
    in >> n;
    EXPECT_EQ(n.value, 70000000);
    EXPECT_EQ(utf8(std::u16string_view(in.position(), in.end())), ", 5");

    std::u16string bad = u"-2sec";
    input in2(bad.data(), bad.data() + bad.size());
    number<console::time_traits> t{1234};
    EXPECT_THROW(in2 >> t, text::unexpected_negative);
    EXPECT_EQ(t.value, 1234u);
    EXPECT_EQ(in2.position(), in2.end()); // the number and its unit were read
}

TEST(number_text, what_is_written_reads_back) {
    const std::int64_t frequencies[] = {0, 1, 999, 1000, 1001, 70000000, 1234567890, 4294967295};
    for (std::int64_t f : frequencies) {
        std::string text = text_of<console::frequency_traits>(f);
        EXPECT_EQ(read_as<console::frequency_traits>(std::u16string(text.begin(), text.end())),
                  std::to_string(f));
    }
    for (std::int16_t p :
         {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{7}, std::int16_t{32767}}) {
        std::string text = text_of<service::power_traits>(p);
        EXPECT_EQ(read_as<service::power_traits>(std::u16string(text.begin(), text.end())),
                  std::to_string(p));
    }
}

TEST(unit_table, select_scale_takes_the_last_row_not_above_the_value) {
    struct selection {
        decimal value;
        const char* unit;
    };
    const selection cases[] = {
        {decimal(0), "Hz"},           {decimal(5, -1), "Hz"},  {decimal(999), "Hz"},
        {decimal(1000), "KHz"},       {decimal(-1000), "KHz"}, {decimal(1500000), "MHz"},
        {decimal(9999999999), "GHz"}, {decimal(1, 15), "PHz"}, {decimal(1, 31), "PHz"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(decimal::select_scale(c.value, units::frequency).label, c.unit);
}

TEST(unit_table, read_unit_consumes_only_the_matched_characters) {
    struct unit_case {
        std::u16string text;
        const char* unit;
        std::size_t consumed;
    };
    const unit_case cases[] = {
        {u"MHz", "MHz", 3}, {u"mhz!", "MHz", 3}, {u"K", "KHz", 1}, {u"Hzz", "Hz", 2}, {u"GHx", "GHz", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        input in(c.text.data(), c.text.data() + c.text.size());
        EXPECT_STREQ(io::text::read_unit(in, units::frequency).label, c.unit);
        EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
    }
    std::u16string none = u"x";
    input in(none.data(), none.data() + none.size());
    try {
        io::text::read_unit(in, units::frequency);
        FAIL() << "no error";
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), "expected a unit specifier");
    }
    EXPECT_EQ(in.position(), in.begin());
}

TEST(range_error, describes_the_limit_with_its_unit) {
    using bitrate_error = range_validation::range_error<number<console::bitrate_traits>>;
    using power_error = range_validation::range_error<number<console::power_traits>>;
    using frequency_error = range_validation::range_error<number<console::frequency_traits>>;
    EXPECT_EQ(message_of(bitrate_error(0, 64000)),
              "The entered value must be greater than or equal to 64Kbps");
    EXPECT_EQ(message_of(power_error(1, 300)), "The entered value must be less than or equal to -30dBm");
    EXPECT_EQ(message_of(frequency_error(-1, 1750000000)),
              "The entered value must be less than or equal to 1.75GHz");

    // Caught through the root and kept beyond the handler.
    std::unique_ptr<error> kept;
    try {
        throw power_error(0, -105);
    } catch (const error& e) {
        kept = e.clone();
    }
    auto* copy = dynamic_cast<power_error*>(kept.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->which, 0);
    EXPECT_EQ(copy->limit, -105);
    EXPECT_EQ(message_of(*copy), "The entered value must be greater than or equal to 10.5dBm");
}

TEST(range_error, a_buffer_too_small_throws_overflow) {
    range_validation::range_error<number<console::frequency_traits>> e(0, 70000000);
    WCHAR buffer[52]; // the sentence and its terminator fit, the number does not
    try {
        e.describe(buffer, std::size(buffer));
        FAIL() << "no overflow";
    } catch (const io::overflow& o) {
        EXPECT_EQ(o.requested, 2u);
        EXPECT_EQ(o.available, 0u);
    }
    EXPECT_EQ(utf8(buffer), "The entered value must be greater than or equal to ");
    EXPECT_THROW(e.describe(buffer, 0), io::overflow);
}

} // namespace
