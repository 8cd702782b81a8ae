// The value texts both ways and the module's messages, against the texts written out by hand.
#include <bandwidth/value_texts.h>

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace bandwidth::allocation;
using namespace bandwidth::text;

std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return utf8(buffer);
}

// The value read, or the message of the error; then what was left unread after "|".
template <class Read>
std::string read_text(const std::u16string& text, Read&& read) {
    io::text::input in(text.data(), text.data() + text.size());
    std::string out;
    try {
        out = read(in);
    } catch (const error& e) {
        out = message_of(e);
    }
    return out + "|" + utf8(std::u16string_view(in.position(), in.end()));
}

TEST(value_texts, are_written_in_the_unit_of_the_absolute_value_and_the_shortest_decimal) {
    struct test_case {
        std::u16string got;
        const char* want;
    };
    const test_case cases[] = {
        {frequency_text(14250000000), "14.25GHz"},
        {frequency_text(12275000000), "12.275GHz"},
        {frequency_text(500000000), "500MHz"},
        {frequency_text(0), "0Hz"},
        {frequency_text(-500000), "-500KHz"},
        {frequency_text(1500), "1.5KHz"},
        {frequency_text(999), "999Hz"},
        {frequency_text(-999), "-999Hz"},
        {frequency_text(1000), "1KHz"},
        {frequency_text(-1000), "-1KHz"},
        {frequency_text(20000000000000000), "20PHz"},
        {frequency_text(1), "1Hz"},
        {range_text({-500000, 500000}), "-500KHz-500KHz"},
        {range_text({-18000000, 18000000}), "-18MHz-18MHz"},
        {range_list_text(std::vector<frequency_range>{{1, 2}, {1000, 2500}}), "1Hz-2Hz, 1KHz-2.5KHz"},
        {range_list_text({}), ""},
        {power_text(0), "0dBm"},
        {power_text(-350), "-3.5dBm"},
        {power_text(2575), "25.75dBm"},
        {gain_text(0), "0dB"},
        {gain_text(-350), "-3.5dB"},
        {gain_text(1), "0.01dB"},
        {power_text(-1), "-0.01dBm"},
        {frequency_text(1000500), "1.0005MHz"},
        {frequency_text(-1), "-1Hz"},
        {std::u16string(inversion_text(0)), "Normal"},
        {std::u16string(inversion_text(1)), "Inverted"},
        {std::u16string(inversion_text(2)), "(invalid)"},
        {std::u16string(inversion_text(0xFFFFFFFF)), "(invalid)"},
        {coordinate_text({12, 5, 30}), "12:5'30\""},
        {coordinate_text({255, 0, 255}), "255:0'255\""},
        {coordinates_text({{0, 0, 0}, {0, 0, 0}}), "0:0'0\",0:0'0\""},
        {coordinates_text({{51, 30, 7}, {200, 59, 1}}), "51:30'7\",200:59'1\""},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(utf8(c.got), c.want);
}

TEST(value_texts, are_read_with_units_in_any_case_and_fractions_cut_toward_zero) {
    auto frequency = [](io::text::input& in) { return std::to_string(read_frequency(in)); };
    auto power = [](io::text::input& in) { return std::to_string(read_power(in)); };
    auto gain = [](io::text::input& in) { return std::to_string(read_gain(in)); };
    auto range = [](io::text::input& in) {
        frequency_range r = read_range(in);
        return std::to_string(r.base) + ".." + std::to_string(r.top);
    };
    auto list = [](io::text::input& in) {
        std::string out;
        for (const frequency_range& r : read_range_list(in))
            out += "[" + std::to_string(r.base) + ".." + std::to_string(r.top) + "]";
        return out;
    };
    auto inversion = [](io::text::input& in) { return std::to_string(read_inversion(in)); };
    auto one = [](const COORDINATE& c) {
        return std::to_string(c.Degree) + " " + std::to_string(c.Minute) + " " + std::to_string(c.Second);
    };
    auto coordinate = [&](io::text::input& in) { return one(read_coordinate(in)); };
    auto location = [&](io::text::input& in) {
        const COORDINATES l = read_coordinates(in);
        return one(l.Latitude) + " " + one(l.Longitude);
    };
    struct test_case {
        std::string got;
        const char* want;
    };
    const test_case cases[] = {
        {read_text(u"1.2ghz", frequency), "1200000000|"},
        {read_text(u"1.2G", frequency), "1200000000|"},
        {read_text(u"1.2GHz and more", frequency), "1200000000| and more"},
        {read_text(u"3MH", frequency), "3000000|"},
        {read_text(u"2k", frequency), "2000|"},
        {read_text(u"1.5Hz", frequency), "1|"},
        {read_text(u"-0.5Hz", frequency), "0|"},
        {read_text(u"1.2", frequency), "expected a unit specifier|"},
        {read_text(u"GHz", frequency), "decimal expected|GHz"},
        {read_text(u"-3.456dBm", power), "-345|"},
        {read_text(u"12", power), "1200|"},
        {read_text(u"400dBm", power), "integer overflow|"},
        {read_text(u"-2.5dB", gain), "-250|"},
        {read_text(u"3dBm", gain), "300|m"},
        {read_text(u"-5MHz--2MHz", range), "-5000000..-2000000|"},
        {read_text(u"6MHz-5MHz", range), "6000000..5000000|"},
        {read_text(u"5MHz6MHz", range), "Expected an array.|6MHz"},
        {read_text(u"no range", list), "|no range"},
        {read_text(u"1Hz-2Hz, 3KHz-4KHz", list), "[1..2][3000..4000]|"},
        {read_text(u"1Hz-2Hz,3Hz-4Hz", list), "[1..2]|,3Hz-4Hz"},
        {read_text(u"1Hz-2Hz, x", list), "decimal expected|x"},
        {read_text(u"1.2 GHz", frequency), "expected a unit specifier| GHz"},
        {read_text(u"14.25GHz", frequency), "14250000000|"},
        {read_text(u"1.5KHz", frequency), "1500|"},
        {read_text(u"1.5k", frequency), "1500|"},
        {read_text(u"500M", frequency), "500000000|"},
        {read_text(u"1.0000005KHz", frequency), "1000|"},
        {read_text(u"3", power), "300|"},
        {read_text(u"1.239dBm", power), "123|"},
        {read_text(u"-327.68dBm", power), "-32768|"},
        {read_text(u"-327.69dBm", power), "integer overflow|"},
        {read_text(u"327.68", power), "integer overflow|"},
        {read_text(u"Inv", inversion), "1|"},
        {read_text(u"n", inversion), "0|"},
        {read_text(u"NORMAL", inversion), "0|"},
        {read_text(u"inverted!", inversion), "1|!"},
        {read_text(u"Nx", inversion), "0|x"},
        {read_text(u"x", inversion), "Expected a enumeration<inversion_traits>.|x"},
        {read_text(u"", inversion), "Expected a enumeration<inversion_traits>.|"},
        {read_text(u"12:5'30\"", coordinate), "12 5 30|"},
        {read_text(u"0:0'0\",0:0'0\"", location), "0 0 0 0 0 0|"},
        {read_text(u"51:30'7\",200:59'1\" rest", location), "51 30 7 200 59 1| rest"},
        {read_text(u"12:5'30", coordinate), "Expected a char with a value of '\"'.|"},
        {read_text(u"12:5 30\"", coordinate), "Expected a char with a value of '''.| 30\""},
        {read_text(u"12.5'30\"", coordinate), "Expected a char with a value of ':'.|.5'30\""},
        {read_text(u"0:0'0\";0:0'0\"", location), "Expected a char with a value of ','.|;0:0'0\""},
        {read_text(u"256:0'0\"", coordinate), "integer overflow|6:0'0\""},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(value_texts, messages_are_joined_exactly) {
    struct test_case {
        std::u16string got;
        const char* want;
    };
    const test_case cases[] = {
        {invalid_object_text(u"Pool", range_text({-500000, 500000})),
         "The Pool, '-500KHz-500KHz' was invalid."},
        {invalid_object_text(u"Satellite", u"Sat 1"), "The Satellite, 'Sat 1' was invalid."},
        {binding_in_use_text(7, u"CSlot"), "Binding value '7' for a CSlot' is already in use."},
        {instance_limit_text(4294967295u, u"CSatellite"),
         "Exceeded limit of 4294967295 CSatellite instances."},
        {invalid_range_text({2000000, 1000000}),
         "Attempted to allocate a slot that has invalid range. range: 2MHz-1MHz"},
        {outside_pool_text({0, 2000}, {1000, 3000}),
         "Attempted to allocate a slot outside the range of its pool. slot: 0Hz-2KHz, pool: 1KHz-3KHz"},
        {std::u16string(allocation_error_text(allocation_error::insufficient_bandwidth)),
         "Insufficient bandwidth available!"},
        {std::u16string(allocation_error_text(allocation_error::outside_transponders)),
         "The specified slot is not within one of the defined transponders"},
        {std::u16string(allocation_error_text(allocation_error::outside_pools)),
         "The specified slot is not within one of the defined pools"},
        {std::u16string(allocation_error_text(allocation_error::conflicts_reserved)),
         "The specified slot conflicts with a reserved slot."},
        {std::u16string(allocation_error_text(allocation_error::conflicts_allocated)),
         "The specified slot conflicts with an allocated or reserved slot."},
        {std::u16string(allocation_error_text(allocation_error::none)), ""},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(utf8(c.got), c.want);
}

} // namespace
