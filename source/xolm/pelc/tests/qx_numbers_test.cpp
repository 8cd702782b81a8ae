// The number storage of the QX410 and QX404 parameters: each model's traits, their unit tables, the unit
// reader, the narrowing of a read value into its width, and the integer and Eb/No writers.
#include <panekit/config/numbers.h>

#include <xolm/core/receive_quality.h>

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/model_numbers.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace dt = tarnwick::datatypes;

// The storage width of every parameter, per model.
template <class Traits, class Storage>
constexpr bool stored_as = std::is_same_v<typename Traits::value_type, Storage>;

// Checked while compiling, so a changed width stops the build. The width also fixes the limits
// that the narrowing test further down runs into: a uint8 value stops at 255, before any scaling
// back to tenths.
static_assert(stored_as<dt::QX410I::ebno_alarm_pt_traits, std::uint8_t> &&
              stored_as<dt::QX410L::ebno_alarm_pt_traits, std::uint8_t> &&
              stored_as<dt::QX404I::ebno_alarm_pt_traits, std::uint8_t> &&
              stored_as<dt::QX404L::ebno_alarm_pt_traits, std::uint8_t>);
static_assert(stored_as<dt::QX410L::buc_power_traits, std::uint8_t>);
// Levels in dBm are below zero in normal use, hence signed; the range is -128 to 127 whole dBm.
static_assert(stored_as<dt::QX410I::rx_rsl_traits, std::int8_t> &&
              stored_as<dt::QX410L::rx_rsl_traits, std::int8_t>);
static_assert(stored_as<dt::QX410I::target_ebno_traits, std::int8_t>);
// The same eight bits reach less far when the value is kept in tenths: the QX404L power stores
// -12.8 dBm as -128, so -12.9 no longer fits.
static_assert(stored_as<dt::QX404I::tx_pwr_level_traits, std::int8_t> &&
              stored_as<dt::QX404L::tx_pwr_level_traits, std::int8_t>);
static_assert(stored_as<dt::QX410L::current_limit_traits, std::uint16_t> &&
              stored_as<dt::QX404I::current_limit_traits, std::uint16_t> &&
              stored_as<dt::QX404L::current_limit_traits, std::uint16_t>);
static_assert(stored_as<dt::QX410L::carrier_delay_traits, std::uint16_t> &&
              stored_as<dt::QX410L::voltage_traits, std::uint16_t>);
// An offset goes either way from its centre, so it is signed, and in hertz it ends just short of
// 2.147483648 GHz.
static_assert(stored_as<dt::QX410I::freq_offset_traits, std::int32_t> &&
              stored_as<dt::QX410L::freq_offset_traits, std::int32_t> &&
              stored_as<dt::QX404I::freq_offset_traits, std::int32_t> &&
              stored_as<dt::QX404L::freq_offset_traits, std::int32_t>);
static_assert(stored_as<dt::QX410I::abs_datarate_traits, std::uint32_t> &&
              stored_as<dt::QX410L::abs_datarate_traits, std::uint32_t> &&
              stored_as<dt::QX404I::abs_datarate_traits, std::uint32_t> &&
              stored_as<dt::QX404L::abs_datarate_traits, std::uint32_t>);
static_assert(stored_as<dt::QX410I::sweep_range_traits, std::uint32_t> &&
              stored_as<dt::QX410L::sweep_range_traits, std::uint32_t> &&
              stored_as<dt::QX404I::sweep_range_traits, std::uint32_t> &&
              stored_as<dt::QX404L::sweep_range_traits, std::uint32_t>);
// Counted in hertz, 32 bits would end near 4.29 GHz, while these units go up to THz; 5 THz is
// 5000000000000.
static_assert(stored_as<dt::QX410I::abs_frequency_traits, std::uint64_t> &&
              stored_as<dt::QX410L::abs_frequency_traits, std::uint64_t> &&
              stored_as<dt::QX404I::abs_frequency_traits, std::uint64_t> &&
              stored_as<dt::QX404L::abs_frequency_traits, std::uint64_t>);

namespace {

// The description is wide text in a fixed buffer. It is turned into UTF-8 so that the tables can
// compare it with plain literals and a failed check prints it readably.
std::string error_text_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return krx::platform::to_utf8(buffer);
}

// Flattens a table into label=scale pairs with one space between them, for instance W=1 KW=1000.
// Because the pairs keep the table's order, comparing the string catches a missing, extra or moved
// row as well as a wrong scale.
std::string table_rows(unit_table table) {
    std::string rows;
    for (const unit& row : table) {
        // Buffer and stream are new for each row, so a scale is not appended to the one before it.
        // The longest scale expected here, 1000000000000, has 13 digits.
        WCHAR buffer[32];
        io::text::output_stream<WCHAR> out(buffer);
        out << row.scale;
        rows += (rows.empty() ? "" : " ") + krx::platform::to_utf8(row.wide_label) + "=" +
                krx::platform::to_utf8(out.text());
        // Each row carries its label twice, narrow and wide, and the flattened string is made from
        // the wide one, so the narrow one has to be compared here.
        EXPECT_EQ(krx::platform::to_utf8(row.wide_label), row.label) << "narrow and wide labels differ";
    }
    return rows;
}

// The row the unit reader takes for a text and how many characters it consumed, or the error's text.
std::string unit_read(unit_table table, const std::u16string& text) {
    // The reader gets the exact bounds of the text, so an empty string is a range with begin equal
    // to end.
    io::text::input in(text.data(), text.data() + text.size());
    try {
        const unit& row = io::text::read_unit(in, table);
        // The distance from the start shows how much of the text was taken as the unit: for Mx the
        // result is MHz 1, with the x left for whoever reads on.
        return krx::platform::to_utf8(row.wide_label) + " " + std::to_string(in.position() - in.begin());
    } catch (const error& e) {
        EXPECT_EQ(in.position(), in.begin()) << "a refused unit moved the cursor";
        return error_text_of(e);
    }
}

// The stored value of a text read as a number of Traits, or the error's text.
template <class Traits>
std::string stored_value(const std::u16string& text) {
    io::text::input in(text.data(), text.data() + text.size());
    try {
        using storage = typename Traits::value_type;
        // Reads number and unit together, applies the scales and narrows to the storage type; a
        // value that does not fit leaves by exception, not by wrapping round.
        const storage value = ui::config::read_number<Traits, storage>(in);
        // The value is widened along its own signedness before printing. A single signed
        // conversion would show the upper half of the uint64 range as negative, and a single
        // unsigned one would spoil -128.
        if constexpr (std::is_signed_v<storage>)
            return std::to_string(static_cast<long long>(value));
        else
            return std::to_string(static_cast<unsigned long long>(value));
    } catch (const error& e) {
        // The error's text takes the place of the value, so one expected column in the table
        // serves both outcomes.
        return error_text_of(e);
    }
}

// The type of the argument picks the stream operator under test. The text is copied into the
// returned string because the buffer ends with this call.
template <class T>
std::u16string written_text(const T& value) {
    WCHAR buffer[32];
    io::text::output_stream<WCHAR> out(buffer);
    out << value;
    return std::u16string(out.text());
}

} // namespace

TEST(qx_numbers, unit_tables_of_the_four_models) {
    // The scales are relative to the first row, which is 1: a value typed in KHz is multiplied by
    // 1000 to give hertz.
    const std::string frequency = "Hz=1 KHz=1000 MHz=1000000 GHz=1000000000 THz=1000000000000";
    const std::string bitrate = "bps=1 Kbps=1000 Mbps=1000000 Gbps=1000000000 Tbps=1000000000000";
    struct {
        const char* name;
        unit_table table;
        std::string rows;
    } const cases[] = {
        {"QX410I frequency", dt::QX410I::abs_frequency_traits::table, frequency},
        {"QX410I offset", dt::QX410I::freq_offset_traits::table, frequency},
        {"QX410I sweep", dt::QX410I::sweep_range_traits::table, frequency},
        {"QX410I alarm point", dt::QX410I::ebno_alarm_pt_traits::table, "dB=1"},
        {"QX410I target Eb/No", dt::QX410I::target_ebno_traits::table, "dB=1"},
        {"QX410I level", dt::QX410I::rx_rsl_traits::table, "dBm=1"},
        {"QX410I power", dt::QX410I::tx_pwr_level_traits::table, "dBm=1"},
        {"QX410I rate", dt::QX410I::abs_datarate_traits::table, bitrate},
        {"QX410L frequency", dt::QX410L::abs_frequency_traits::table, frequency},
        {"QX410L rate", dt::QX410L::abs_datarate_traits::table, bitrate},
        {"QX410L BUC power", dt::QX410L::buc_power_traits::table, "W=1 KW=1000"},
        {"QX410L voltage", dt::QX410L::voltage_traits::table, "V=1"},
        {"QX410L carrier delay", dt::QX410L::carrier_delay_traits::table, "s=1"},
        {"QX410L current", dt::QX410L::current_limit_traits::table, "mA=1"},
        {"QX410L LO", dt::QX410L::lo_frequency_traits::table, "MHz=1"},
        {"QX404I frequency", dt::QX404I::abs_frequency_traits::table, frequency},
        {"QX404I power", dt::QX404I::tx_pwr_level_traits::table, "dBm=1"},
        {"QX404I alarm point", dt::QX404I::ebno_alarm_pt_traits::table, "dB=1"},
        {"QX404I rate", dt::QX404I::abs_datarate_traits::table, bitrate},
        {"QX404I current", dt::QX404I::current_limit_traits::table, "mA=1"},
        {"QX404I LO", dt::QX404I::lo_frequency_traits::table, "MHz=1"},
        {"QX404L sweep", dt::QX404L::sweep_range_traits::table, frequency},
        {"QX404L power", dt::QX404L::tx_pwr_level_traits::table, "dBm=1"},
        {"QX404L current", dt::QX404L::current_limit_traits::table, "mA=1"},
        {"QX404L LO", dt::QX404L::lo_frequency_traits::table, "MHz=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table_rows(c.table), c.rows);
    }
}

// The cases fix how a unit word is matched. Case is ignored, and any beginning of a label will do:
// M is MHz, mb is Mbps, b is bps. Reading stops at the first character that does not continue the
// label, so kbpsX takes four characters and leaves the X. Matching begins at the label's first
// letter, so W is the watt row and not KW. A leading space, an empty text or a letter that begins
// no label is refused.
TEST(qx_numbers, unit_words_read_at_the_cursor) {
    const unit_table frequency = dt::QX410L::abs_frequency_traits::table;
    const unit_table bitrate = dt::QX404I::abs_datarate_traits::table;
    const unit_table watts = dt::QX410L::buc_power_traits::table;
    // This table has the single row MHz=1, so GHz is refused here although the frequency table
    // above accepts it.
    const unit_table megahertz = dt::QX404L::lo_frequency_traits::table;
    constexpr const char* none = "expected a unit specifier";
    struct {
        unit_table table;
        const char16_t* text;
        const char* result;
    } const cases[] = {
        {frequency, u"MHz", "MHz 3"}, {frequency, u"mhz", "MHz 3"}, {frequency, u"M", "MHz 1"},
        {frequency, u"Mx", "MHz 1"},  {frequency, u"k", "KHz 1"},   {frequency, u"THZ", "THz 3"},
        {frequency, u"P", none},      {frequency, u" MHz", none},   {frequency, u"", none},
        {bitrate, u"Mbps", "Mbps 4"}, {bitrate, u"mb", "Mbps 2"},   {bitrate, u"kbpsX", "Kbps 4"},
        {bitrate, u"b", "bps 1"},     {watts, u"KW", "KW 2"},       {watts, u"W", "W 1"},
        {watts, u"kw", "KW 2"},       {megahertz, u"MHz", "MHz 3"}, {megahertz, u"GHz", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        EXPECT_EQ(unit_read(c.table, c.text), c.result);
    }
}

// The fraction beyond the stored precision is dropped towards zero before sign and range are
// checked. So 12.99dB is stored as 12 in whole dB and as 129 in tenths, -12.9dBm becomes -12, not
// -13, and -0.5bps becomes 0 and is no longer negative. For tenths the range applies to the scaled
// value: -12.9dBm is -129 and overflows int8. Most limits are tried on both sides, such as 255 and
// 256 or -128 and -129.
TEST(qx_numbers, values_narrowed_to_their_storage) {
    constexpr const char* overflow = "integer overflow";
    // Raised for an unsigned storage when the truncated value is below zero. A signed storage
    // passed at its lower end reports the overflow text instead, as with -129dBm.
    constexpr const char* negative = "unexpected negative";
    struct {
        const char* storage;
        // Each row names its own instantiation of stored_value. They share one signature, so
        // parameters of different widths fit in one table.
        std::string (*read)(const std::u16string&);
        const char16_t* text;
        const char* result;
    } const cases[] = {
        {"uint8", stored_value<dt::QX410L::log_ebno_traits>, u"255dB", "255"},
        {"uint8", stored_value<dt::QX410L::log_ebno_traits>, u"256dB", overflow},
        {"uint8", stored_value<dt::QX410L::log_ebno_traits>, u"-1dB", negative},
        {"uint8", stored_value<dt::QX410L::log_ebno_traits>, u"12.99dB", "12"},
        {"uint8 tenths", stored_value<dt::QX404I::ebno_alarm_pt_traits>, u"12.99dB", "129"},
        {"int8", stored_value<dt::QX410I::rx_rsl_traits>, u"-128dBm", "-128"},
        {"int8", stored_value<dt::QX410I::rx_rsl_traits>, u"-129dBm", overflow},
        {"int8", stored_value<dt::QX410I::rx_rsl_traits>, u"128dBm", overflow},
        {"int8", stored_value<dt::QX410I::rx_rsl_traits>, u"-12.9dBm", "-12"},
        {"int8 tenths", stored_value<dt::QX404L::tx_pwr_level_traits>, u"-12.8dBm", "-128"},
        {"int8 tenths", stored_value<dt::QX404L::tx_pwr_level_traits>, u"-12.9dBm", overflow},
        {"uint16", stored_value<dt::QX404L::current_limit_traits>, u"65535mA", "65535"},
        {"uint16", stored_value<dt::QX404L::current_limit_traits>, u"65536mA", overflow},
        {"uint16", stored_value<dt::QX404L::current_limit_traits>, u"-1mA", negative},
        {"int32", stored_value<dt::QX410I::freq_offset_traits>, u"-2147483648Hz", "-2147483648"},
        {"int32", stored_value<dt::QX410I::freq_offset_traits>, u"-2147483649Hz", overflow},
        {"int32", stored_value<dt::QX410I::freq_offset_traits>, u"2.147483648GHz", overflow},
        {"int32", stored_value<dt::QX410I::freq_offset_traits>, u"-1.5KHz", "-1500"},
        {"uint32", stored_value<dt::QX404I::abs_datarate_traits>, u"4294967295bps", "4294967295"},
        {"uint32", stored_value<dt::QX404I::abs_datarate_traits>, u"4294967296bps", overflow},
        {"uint32", stored_value<dt::QX404I::abs_datarate_traits>, u"-0.5bps", "0"}, // the fraction goes first
        {"uint32", stored_value<dt::QX404I::abs_datarate_traits>, u"-1bps", negative},
        {"uint32", stored_value<dt::QX404I::abs_datarate_traits>, u"2.048Mbps", "2048000"},
        {"uint64", stored_value<dt::QX404L::abs_frequency_traits>, u"-1Hz", negative},
        {"uint64", stored_value<dt::QX404L::abs_frequency_traits>, u"5THz", "5000000000000"},
        {"uint64", stored_value<dt::QX404L::abs_frequency_traits>, u"70M", "70000000"},
        {"megahertz", stored_value<dt::QX410L::lo_frequency_traits>, u"1150MHz", "1150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storage << " " << krx::platform::to_utf8(c.text));
        EXPECT_EQ(c.read(c.text), c.result);
    }
}

// Covers zero, the sign and both ends of the range, where a writer that builds digits from a
// negated value would go wrong.
TEST(qx_numbers, integer_and_ebno_writers) {
    EXPECT_EQ(written_text(integer<int>{0}), u"0");
    EXPECT_EQ(written_text(integer<int>{-1}), u"-1");
    // Written as a subtraction because 2147483648 alone is not an int. It is also the one int
    // whose negation does not fit in an int.
    EXPECT_EQ(written_text(integer<int>{-2147483647 - 1}), u"-2147483648");
    EXPECT_EQ(written_text(integer<int>{2147483647}), u"2147483647");
    // A signed char has to come out as a number and not as the character with that code.
    EXPECT_EQ(written_text(integer<signed char>{-128}), u"-128");
    EXPECT_EQ(written_text(integer<signed char>{0}), u"0");
    EXPECT_EQ(written_text(integer<signed char>{127}), u"127");
    // The value is held in tenths: 125 is written as 12.5, followed by the unit without a space.
    EXPECT_EQ(written_text(tarnwick::datatypes::rx_ebno{125}), u"12.5dB");
}
