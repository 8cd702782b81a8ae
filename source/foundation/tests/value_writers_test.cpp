// The value writers of the change records: enumeration labels, numbers with units and plain integers, in
// their text and XML forms, and the reversed digit writer under them.
#include <foundation/labels/enumeration.h>
#include <foundation/labels/models.h>
#include <foundation/model_numbers.h>
#include <foundation/text/digits.h>
#include <foundation/xml/values.h>

#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

namespace dt = tarnwick::datatypes;
using io::text::output_stream;
using xml = io::xml::output::xml_stream;

// Narrows each UTF-16 unit to one char instead of encoding it, so the result is right for ASCII
// text alone. The labels, digits and units expected in these tests are all ASCII.
std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// Writes the value into a plain text stream over a local buffer. The result is copied into a
// std::string before the buffer goes out of scope, so a caller holds no view into it. The
// constructor used here takes the array itself, while the overflow test passes a capacity as well.
template <class V>
std::string text_of(V value) {
    WCHAR buffer[80];
    output_stream<WCHAR> out(buffer);
    out << value;
    return utf8(out.text());
}

// The XML form inside element a whose start tag is still open, followed by the end of a.
template <class V>
std::string xml_of(V value) {
    WCHAR buffer[80];
    xml out(buffer, 80);
    // The element leaves "<a" without its ">", so the value's writer has to close the start tag
    // before its own characters. The terminator then finds a closed tag and writes "</a>". If the
    // value did not close it, the ">" would be missing from the result.
    out << io::xml::element{"a"} << value << io::xml::terminator;
    return utf8(out.text());
}

// Takes a bare code and checks nothing, since the tests also need codes without a row in the
// table, such as 255.
template <class Traits>
enumeration<Traits> code(std::uint8_t c) {
    return enumeration<Traits>{c};
}

// The argument is the raw stored count, not the quantity in its unit: 105 for a trait in tenths of
// a dB stands for 10.5dB. It is converted to the trait's value_type at the call, so it must fit
// that type or another number is tested.
template <class Traits>
number<Traits> stored(typename Traits::value_type v) {
    return number<Traits>{v};
}

// Holds the finished strings, not the steps that make them. Both writers therefore run while the
// table of cases is being built, and an exception from one of them ends the test before the first
// check, with no trace naming the case.
struct written_case {
    const char* what;
    std::string text; // the text form
    std::string xml;  // the XML form inside <a>...</a>
    const char* expected;
};

// One expected string serves both forms, which fixes the rule that the XML form is the text form's
// characters and nothing else between the tags. The EXPECT macros let the second comparison run
// when the first one fails, so a case shows whether one form or both are off.
void check(const written_case& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(c.xml, std::string("<a>") + c.expected + "</a>");
}

// Fills the text and xml fields of written_case, in that order. The argument is expanded twice, so
// it must have no side effects, and a comma outside parentheses would split it into two macro
// arguments.
#define KRX_BOTH_FORMS(value) text_of(value), xml_of(value)

// A table whose code 1 stands twice, the first time in the low byte of a wider value.
constexpr labels::option twice_rows[] = {KRX_OPTION(0x101, "first"), KRX_OPTION(1, "second"),
                                         KRX_OPTION(2, "two")};
// A table made for the duplicate rule. Code 1 meets row 0x101 first, whose low byte is 1, and
// gives "first"; comparing the whole row value would pass over that row and give "second".
struct twice_traits {
    static constexpr labels::table options{twice_rows};
    static constexpr bool written = true;
};

// Only the traits the change records show have writers.
static_assert(labels::written_traits<dt::QX404L::freq_ref_traits>);
static_assert(labels::written_traits<dt::RT3180::snmp_version_traits>);
// The same trait name in two model namespaces means two types, so freq_ref_traits can be written
// for QX404L and not for QX404I. A change to either side stops the build here rather than failing
// when the tests run.
static_assert(!labels::written_traits<dt::QX404I::freq_ref_traits>);
static_assert(!labels::written_traits<dt::QX404I::unread_traits>);
// The unit type stays outside this concept although it has text and XML forms, which the XML
// writer's tests use. The concept is therefore not a list of all the enumerations that can be
// written.
static_assert(!labels::written_traits<unit_type_base_traits>);

// The lookup goes by row and not by position, so tables may have gaps or stand out of value order.
// Code 0 has no fixed meaning: it is "OK" for an alarm status, "1/1 Rate" or "5/16 Rate" for the
// FEC rate depending on the model, and has no row for the buffer size. A missing row gives the
// ordinary text "(invalid)" and no exception.
TEST(enumeration_writer, writes_the_label_of_the_first_row_with_the_code_or_invalid) {
    const written_case cases[] = {
        {"alarm status 0", KRX_BOTH_FORMS(code<dt::QX404L::alarm_status_traits>(0)), "OK"},
        {"alarm status 1", KRX_BOTH_FORMS(code<dt::RT3180::alarm_status_traits>(1)), "Alarmed"},
        {"alarm status 2", KRX_BOTH_FORMS(code<dt::QX410I::alarm_status_traits>(2)), "(invalid)"},
        {"buffer size 10, not in value order", KRX_BOTH_FORMS(code<dt::QX410L::buffer_size_traits>(10)),
         "+/- 1024 bits"},
        {"buffer size 16, the first row", KRX_BOTH_FORMS(code<dt::QX410L::buffer_size_traits>(16)),
         "+/- 128 bits"},
        {"buffer size 0", KRX_BOTH_FORMS(code<dt::QX410L::buffer_size_traits>(0)), "(invalid)"},
        {"snmp version 0", KRX_BOTH_FORMS(code<dt::RT3180::snmp_version_traits>(0)), "(invalid)"},
        {"snmp version 2", KRX_BOTH_FORMS(code<dt::RT3180::snmp_version_traits>(2)), "SNMP V2"},
        {"overhead 3, a gap", KRX_BOTH_FORMS(code<dt::RT3180::overhead_type_traits>(3)), "(invalid)"},
        {"overhead 4", KRX_BOTH_FORMS(code<dt::RT3180::overhead_type_traits>(4)), "AUPC"},
        {"RT3180 FEC rate 0", KRX_BOTH_FORMS(code<dt::RT3180::fec_rate_traits>(0)), "1/1 Rate"},
        {"QX FEC rate 0", KRX_BOTH_FORMS(code<dt::QX410L::fec_rate_traits>(0)), "5/16 Rate"},
        {"RT3180 clock source 0", KRX_BOTH_FORMS(code<dt::RT3180::tx_clk_src_traits>(0)), "SCT"},
        {"a misspelt label kept", KRX_BOTH_FORMS(code<dt::QX410L::tx_rts_traits>(2)),
         "Ingnore RTS, Assert CTS"},
        {"code 255", KRX_BOTH_FORMS(code<dt::QX410L::_interface_traits>(255)), "(invalid)"},
        {"the first row with the code in its low byte", KRX_BOTH_FORMS(code<twice_traits>(1)), "first"},
        {"a later row", KRX_BOTH_FORMS(code<twice_traits>(2)), "two"},
    };
    for (const auto& c : cases)
        check(c);
}

// The unit goes by magnitude, in steps of 1000: 999 stays "999Hz", 1000 becomes "1KHz" and -1500
// becomes "-1.5KHz". Zero keeps the smallest unit, and a value beyond the last unit stays in it,
// as "5000THz" does. Nothing is rounded, and zeros at the end of the fraction are dropped: 100
// tenths of a dB are "10dB". A table with one unit does not scale, hence "65535mA".
TEST(number_writer, scales_picks_the_unit_and_writes_it_without_a_space) {
    // The edges of the stored types matter most here. The magnitude of INT32_MIN, 2147483648, does
    // not fit in 32 signed bits, yet it must come out in full. 0x1FFFFFFFFFFFFFF is 2^57 - 1, so
    // the case after it is the first that needs another way to keep all its digits.
    // 1000000000000000001 Hz leaves a remainder of 1 over 10^12, which needs eleven zeros before
    // it; without them the text would read "1000000.1THz".
    const written_case cases[] = {
        {"tenths of a dB", KRX_BOTH_FORMS(stored<dt::QX404L::ebno_alarm_pt_traits>(105)), "10.5dB"},
        {"half a dB", KRX_BOTH_FORMS(stored<dt::QX410L::ebno_alarm_pt_traits>(5)), "0.5dB"},
        {"a whole number of dB", KRX_BOTH_FORMS(stored<dt::RT3180::ebno_alarm_pt_traits>(100)), "10dB"},
        {"zero dB", KRX_BOTH_FORMS(stored<dt::QX404I::ebno_alarm_pt_traits>(0)), "0dB"},
        {"the largest byte", KRX_BOTH_FORMS(stored<dt::QX410I::rx_ebno_traits>(255)), "25.5dB"},
        {"a negative power", KRX_BOTH_FORMS(stored<dt::QX410L::tx_pwr_level_traits>(-3)), "-0.3dBm"},
        {"a negative whole power", KRX_BOTH_FORMS(stored<dt::QX410L::tx_pwr_level_traits>(-250)), "-25dBm"},
        {"a signed byte's minimum", KRX_BOTH_FORMS(stored<dt::QX404L::tx_pwr_level_traits>(-128)),
         "-12.8dBm"},
        {"a 16-bit power's minimum", KRX_BOTH_FORMS(stored<dt::RT3180::tx_pwr_level_traits>(-32768)),
         "-3276.8dBm"},
        {"below a kilohertz", KRX_BOTH_FORMS(stored<dt::QX410L::abs_frequency_traits>(999)), "999Hz"},
        {"a kilohertz", KRX_BOTH_FORMS(stored<dt::QX410L::abs_frequency_traits>(1000)), "1KHz"},
        {"70 MHz", KRX_BOTH_FORMS(stored<dt::QX404I::abs_frequency_traits>(70000000)), "70MHz"},
        {"1.25 GHz", KRX_BOTH_FORMS(stored<dt::RT3180::abs_frequency_traits>(1250000000)), "1.25GHz"},
        {"past the last unit", KRX_BOTH_FORMS(stored<dt::QX410I::abs_frequency_traits>(5000000000000000)),
         "5000THz"},
        {"a negative offset", KRX_BOTH_FORMS(stored<dt::QX410L::freq_offset_traits>(-1500)), "-1.5KHz"},
        {"a small negative offset", KRX_BOTH_FORMS(stored<dt::QX404L::freq_offset_traits>(-999)), "-999Hz"},
        {"the most negative offset", KRX_BOTH_FORMS(stored<dt::RT3180::freq_offset_traits>(INT32_MIN)),
         "-2.147483648GHz"},
        {"a sweep of zero", KRX_BOTH_FORMS(stored<dt::QX410L::sweep_range_traits>(0)), "0Hz"},
        {"E1", KRX_BOTH_FORMS(stored<dt::QX410L::abs_datarate_traits>(2048000)), "2.048Mbps"},
        {"every digit kept", KRX_BOTH_FORMS(stored<dt::RT3180::abs_datarate_traits>(2048123)),
         "2.048123Mbps"},
        {"64 kbit/s", KRX_BOTH_FORMS(stored<dt::QX404L::abs_datarate_traits>(64000)), "64Kbps"},
        {"no rate", KRX_BOTH_FORMS(stored<dt::QX410I::abs_datarate_traits>(0)), "0bps"},
        {"the largest rate", KRX_BOTH_FORMS(stored<dt::QX410I::abs_datarate_traits>(UINT32_MAX)),
         "4.294967295Gbps"},
        {"BUC power below a kilowatt", KRX_BOTH_FORMS(stored<dt::QX410L::buc_power_traits>(255)), "25.5W"},
        {"a one-unit table, no scaling", KRX_BOTH_FORMS(stored<dt::QX410L::lo_frequency_traits>(-5150)),
         "-5150MHz"},
        {"milliamperes", KRX_BOTH_FORMS(stored<dt::QX404I::current_limit_traits>(65535)), "65535mA"},
        {"tenths of a volt", KRX_BOTH_FORMS(stored<dt::QX410L::voltage_traits>(240)), "24V"},
        {"seconds", KRX_BOTH_FORMS(stored<dt::QX410L::carrier_delay_traits>(30)), "30s"},
        {"negative seconds", KRX_BOTH_FORMS(stored<dt::RT3180::reacq_time_traits>(-1)), "-1s"},
        {"a signed dBm", KRX_BOTH_FORMS(stored<dt::QX410I::rx_rsl_traits>(-70)), "-70dBm"},
        {"a signed tenth of a dB", KRX_BOTH_FORMS(stored<dt::QX410L::target_ebno_traits>(-1)), "-0.1dB"},
        {"whole dB", KRX_BOTH_FORMS(stored<dt::QX410L::log_ebno_traits>(7)), "7dB"},
        {"remote Eb/No", KRX_BOTH_FORMS(stored<dt::QX410I::remote_ebno_traits>(12)), "1.2dB"},
        {"power increase", KRX_BOTH_FORMS(stored<dt::QX410L::pwr_level_increase_traits>(30)), "3dB"},
        // A 64-bit frequency past the decimal's 58-bit mantissa is written exactly all the same.
        {"the largest mantissa", KRX_BOTH_FORMS(stored<dt::QX410L::abs_frequency_traits>(0x1FFFFFFFFFFFFFF)),
         "144115.188075855871THz"},
        {"one past it", KRX_BOTH_FORMS(stored<dt::QX410L::abs_frequency_traits>(0x200000000000000)),
         "144115.188075855872THz"},
        {"a whole number past it",
         KRX_BOTH_FORMS(stored<dt::QX404L::abs_frequency_traits>(1000000000000000000)), "1000000THz"},
        {"the fraction's leading zeros past it",
         KRX_BOTH_FORMS(stored<dt::QX404L::abs_frequency_traits>(1000000000000000001)),
         "1000000.000000000001THz"},
        {"the largest 64-bit frequency", KRX_BOTH_FORMS(stored<dt::QX410I::abs_frequency_traits>(UINT64_MAX)),
         "18446744.073709551615THz"},
    };
    for (const auto& c : cases)
        check(c);
}

// The stored types of the models differ where the devices do.
static_assert(std::is_same_v<dt::QX404L::tx_pwr_level_traits::value_type, std::int8_t>);
// The 16-bit type is what lets the number test store -250 for QX410L and get "-25dBm". The signed
// byte of QX404L ends at -128, or "-12.8dBm".
static_assert(std::is_same_v<dt::QX410L::tx_pwr_level_traits::value_type, std::int16_t>);
static_assert(std::is_same_v<dt::QX410I::abs_frequency_traits::value_type, std::uint64_t>);
// A 32-bit frequency ends at 4294967295 Hz, so the cases in the terahertz range must use the
// models with a 64-bit type. Given to this trait, their values would be cut down when stored() is
// called.
static_assert(std::is_same_v<dt::RT3180::abs_frequency_traits::value_type, std::uint32_t>);
static_assert(!std::is_same_v<dt::QX410L::abs_datarate_traits, dt::QX410I::abs_datarate_traits>);

// Byte-sized integers must come out as numbers and not as characters. Zero needs care because the
// digit writer produces nothing for it, so the "0" has to come from the integer writer. So does
// -128, whose magnitude of 128 does not fit in a signed char.
TEST(integer_writer, writes_plain_digits_and_the_minimum_in_full) {
    const written_case cases[] = {
        {"zero", KRX_BOTH_FORMS((integer<unsigned char>{0})), "0"},
        {"the largest byte", KRX_BOTH_FORMS((integer<unsigned char>{255})), "255"},
        {"a signed byte's minimum", KRX_BOTH_FORMS((integer<signed char>{-128})), "-128"},
        {"a small negative", KRX_BOTH_FORMS((integer<signed char>{-5})), "-5"},
        {"a signed byte's maximum", KRX_BOTH_FORMS((integer<signed char>{127})), "127"},
        {"no leading zeros", KRX_BOTH_FORMS((integer<unsigned short>{7})), "7"},
        {"the largest 16-bit value", KRX_BOTH_FORMS((integer<unsigned short>{65535})), "65535"},
        {"the largest 32-bit value", KRX_BOTH_FORMS((integer<unsigned long>{UINT32_MAX})), "4294967295"},
        {"a round 32-bit value", KRX_BOTH_FORMS((integer<unsigned long>{1000000})), "1000000"},
        {"the largest 64-bit value", KRX_BOTH_FORMS((integer<unsigned long long>{UINT64_MAX})),
         "18446744073709551615"},
        {"zero in 64 bits", KRX_BOTH_FORMS((integer<unsigned long long>{0})), "0"},
    };
    for (const auto& c : cases)
        check(c);
}

// The digit writer returns the end of what it wrote, and its caller turns the digits round. Zero
// and negative values both give an empty range, so a caller has to supply the "0" itself, and for
// a negative number the sign and the magnitude.
TEST(reversed_digits, writes_the_digits_least_significant_first_and_nothing_for_zero) {
    struct digits_case {
        const char* what;
        std::function<char*(char*)> write;
        const char* expected;
    };
    // The casts pick the overload by the argument's type. 1200 gives "0021": the zeros at the low
    // end come first and must be kept, or the number turned round would read 12.
    const digits_case cases[] = {
        {"8-bit zero", [](char* b) { return text::write_digits_reversed(b, (unsigned char)0); }, ""},
        {"8-bit", [](char* b) { return text::write_digits_reversed(b, (unsigned char)255); }, "552"},
        {"signed 8-bit", [](char* b) { return text::write_digits_reversed(b, (signed char)127); }, "721"},
        {"signed negative", [](char* b) { return text::write_digits_reversed(b, (signed char)-5); }, ""},
        {"16-bit", [](char* b) { return text::write_digits_reversed(b, (unsigned short)65535); }, "53556"},
        {"16-bit with zeros", [](char* b) { return text::write_digits_reversed(b, (unsigned short)1200); },
         "0021"},
        {"64-bit", [](char* b) { return text::write_digits_reversed(b, UINT64_MAX); },
         "51615590737044764481"},
        {"64-bit zero", [](char* b) { return text::write_digits_reversed(b, std::uint64_t{0}); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // UINT64_MAX takes 20 digits, so 24 places hold the longest case and still leave a filler
        // character for the check behind the end.
        char buffer[24];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        char* end = c.write(buffer);
        // The string is built from the two pointers because the writer adds no terminator. Reading
        // the buffer as a C string would run on into the filler.
        EXPECT_EQ(std::string(buffer, end), c.expected);
        EXPECT_EQ(*end, '#'); // nothing past the digits
    }
}

TEST(xml_value_writers, close_an_open_start_tag_once_and_add_no_markup_of_their_own) {
    // The steps receive the stream itself, so a case decides how far the element is opened before
    // the value arrives and whether it is ended at all.
    struct xml_case {
        const char* what;
        std::function<void(xml&)> steps;
        const char* expected;
    };
    // Each case starts the value in another stream state. With '\n' in an open element, the
    // newline closes the tag first, and the one open element gives an indentation of one space.
    // That space must appear once, before the first character of "1KHz", although the number is
    // written in pieces.
    const xml_case cases[] = {
        {"a label closes the start tag; the end tag follows",
         [](xml& w) {
             w << io::xml::element{"a"} << code<dt::QX410L::alarm_status_traits>(1) << io::xml::terminator;
         },
         "<a>Alarmed</a>"},
        {"a closed start tag gets no second >",
         [](xml& w) {
             // startText has already written the ">", so the value must see that the tag is
             // closed. A writer that added it blindly would give "<a>>(invalid)".
             w << io::xml::element{"a"} << io::xml::startText << code<dt::QX410L::alarm_status_traits>(2);
         },
         "<a>(invalid)"},
        {"outside any element nothing but the value",
         [](xml& w) { w << stored<dt::QX410L::ebno_alarm_pt_traits>(105); }, "10.5dB"},
        {"two values run together",
         [](xml& w) { w << integer<unsigned char>{5} << integer<unsigned short>{7}; }, "57"},
        {"a value at a line start is indented",
         [](xml& w) { w << io::xml::element{"a"} << '\n'
                        << stored<dt::QX410L::abs_frequency_traits>(1000); },
         "<a>\n 1KHz"},
        {"labels are written unescaped", [](xml& w) { w << code<dt::QX410L::buffer_size_traits>(16); },
         "+/- 128 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[80];
        xml out(buffer, 80);
        c.steps(out);
        EXPECT_EQ(utf8(out.text()), c.expected);
    }
}

TEST(xml_value_writers, write_decimals_character_by_character) {
    struct decimal_case {
        decimal value;
        const char* expected;
    };
    // The arguments are a mantissa and a power of ten: (27182, -2) is 271.82 and (5, 2) is 500. A
    // negative power may need zeros after the point, as (5, -3) does for "0.005". Zero is a single
    // "0" whatever its power, so (0, 5) does not become a row of zeros.
    const decimal_case cases[] = {
        {decimal(), "0"},        {decimal(0, 5), "0"},           {decimal(5, -3), "0.005"},
        {decimal(5, -1), "0.5"}, {decimal(27182, -2), "271.82"}, {decimal(-27182, -2), "-271.82"},
        {decimal(5, 2), "500"},  {decimal(-1, 0), "-1"},         {decimal(123, -3), "0.123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(xml_of(c.value), std::string("<a>") + c.expected + "</a>");
        EXPECT_EQ(text_of(c.value), c.expected); // the same characters as the text form
    }
}

// What a writer leaves in a buffer too small for it: the text before it, and in the XML form the ">" that
// closed the start tag; a label is one write, a number goes out a character at a time. Capacities count
// the terminator.
TEST(value_writers, a_full_buffer_throws_overflow_and_keeps_what_was_written) {
    // Text and XML have capacities of their own because the XML form also needs room for "<a>".
    // The two halves of a case are thus cut off separately and may even write different values.
    struct overflow_case {
        const char* what;
        std::size_t text_capacity;
        std::function<void(output_stream<WCHAR>&)> text;
        const char* text_left;
        std::size_t xml_capacity;
        std::function<void(xml&)> xml_steps;
        const char* xml_left;
    };
    using status = enumeration<dt::QX410L::alarm_status_traits>;
    using power = number<dt::QX410L::tx_pwr_level_traits>;
    // Capacity 6 leaves five characters. After "ab" three are free, but "Alarmed" needs seven and
    // is refused whole, so no part of a label is left behind. In capacity 9 the XML form gets
    // "<a>-25" out, six characters, and the unit "dBm" would be the ninth, so it is refused whole
    // too. Integer digits go out singly: -128 in capacity 4 leaves "-12".
    const overflow_case cases[] = {
        {"a label", 6, [](output_stream<WCHAR>& o) { o << "ab" << status{1}; }, "ab", //
         6, [](xml& w) { w << io::xml::element{"a"} << status{1}; }, "<a>"},
        {"(invalid)", 5, [](output_stream<WCHAR>& o) { o << status{9}; }, "", //
         6, [](xml& w) { w << io::xml::element{"a"} << status{9}; }, "<a>"},
        {"a number before its unit", 6, [](output_stream<WCHAR>& o) { o << power{-250}; }, "-25", //
         9, [](xml& w) { w << io::xml::element{"a"} << power{-250}; }, "<a>-25"},
        {"a number's first characters", 6, [](output_stream<WCHAR>& o) { o << "abcd" << power{-250}; },
         "abcd", //
         6, [](xml& w) { w << io::xml::element{"a"} << power{-250}; }, "<a>-2"},
        {"an integer's first digits", 4, [](output_stream<WCHAR>& o) { o << integer<signed char>{-128}; },
         "-12", 6, [](xml& w) { w << io::xml::element{"a"} << integer<unsigned long long>{123456789}; },
         "<a>12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR text_buffer[16];
        // The capacity passed is smaller than the array, so this count and not the array's size
        // must stop the stream.
        output_stream<WCHAR> text(text_buffer, c.text_capacity);
        EXPECT_THROW(c.text(text), io::overflow);
        // The stream can still be read after the throw, and its text ends at the last write that
        // fitted.
        EXPECT_EQ(utf8(text.text()), c.text_left);

        WCHAR xml_buffer[16];
        xml out(xml_buffer, c.xml_capacity);
        EXPECT_THROW(c.xml_steps(out), io::overflow);
        EXPECT_EQ(utf8(out.text()), c.xml_left);
        // The ">" goes out before the value's first character and is not taken back when the value
        // fails, so the flag must agree with the text that is left.
        EXPECT_TRUE(out.tag_closed());
    }
}

} // namespace
