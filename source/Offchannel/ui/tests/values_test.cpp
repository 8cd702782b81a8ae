// The value texts of the page, the dialog and the view: a configuration's text, the channel labels, and
// the channel dialog's readers of bit rates and powers with their refusals, as tables.
#include "manager_rows.h"
#include "values.h"

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace offchannel_console;

// Keeps the low byte of each code unit, which loses nothing for the ASCII row texts that go into
// the traces.
std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

std::u16string describe(const ::error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    return std::u16string(text);
}

TEST(offchannel_console_values, config_texts_and_labels) {
    struct row {
        bool enabled;
        std::int32_t bit_rate;
        std::int16_t power;
        const char16_t* text;
    };
    // Power counts hundredths of a dBm, so -1050 reads -10.5 and 100 reads 1, with trailing zeros
    // dropped. The rate moves to a larger unit from 1000 up: 999 stays in bps, 1500 becomes
    // 1.5Kbps. The first row shows that a disabled configuration hides its other values; two more
    // sit on the integer limits.
    const row rows[] = {
        {false, 512000, -1050, u"Disabled"},
        {true, 512000, -1050, u"-10.5dBm@512Kbps"},
        {true, 0, 0, u"0dBm@0bps"},
        {true, 1500, 1, u"0.01dBm@1.5Kbps"},
        {true, 999, -32768, u"-327.68dBm@999bps"},
        {true, 2147483647, 32767, u"327.67dBm@2.147483647Gbps"},
        {true, 1000000, 100, u"1dBm@1Mbps"},
    };
    for (const row& r : rows) {
        OBS_CHANNEL_CONFIG config{};
        config.Enabled = r.enabled;
        config.BitRate = r.bit_rate;
        config.Power = r.power;
        EXPECT_EQ(config_text(config), r.text);
    }
    // The last two rows lie just outside the known range on either side, so both must reach the
    // fallback label.
    const std::pair<std::int32_t, const char16_t*> statuses[] = {
        {0, u"Idle"}, {1, u"Busy"}, {2, u"Switched"}, {3, u"(invalid)"}, {-1, u"(invalid)"}};
    for (const auto& [value, text] : statuses)
        EXPECT_EQ(std::u16string(status_label(value)), text);
    const std::pair<std::int32_t, const char16_t*> types[] = {
        {0, u"None"}, {1, u"Manual"}, {2, u"Automatic"}, {3, u"Scheduled"}, {4, u"(invalid)"}};
    for (const auto& [value, text] : types)
        EXPECT_EQ(std::u16string(type_label(value)), text);
    const char16_t* captions[] = {u"Modulator", u"Status", u"Type", u"Frequency", u"Bit Rate"};
    // The bound comes from manager_columns, not from this array, so a column added there needs a
    // caption here too, or the loop reads past the end.
    for (int c = 0; c < manager_columns; ++c)
        EXPECT_EQ(std::u16string(manager_column_captions[c]), captions[c]);
}

TEST(offchannel_console_values, bit_rates_read_and_refused) {
    struct row {
        const char16_t* text;
        std::int32_t value;
        const char16_t* error; // null: reads
    };
    // Fractions left after scaling are cut, not rounded: 2.9b gives 2. A shortened unit in either
    // case is enough, but it must touch the number, so "512 Kbps" is refused. In "1.2.3K" the
    // second point ends the number and no unit follows. 2.147483647Gbps is exactly the 32-bit
    // maximum, and one bit per second more overflows.
    const row rows[] = {
        {u"512Kbps", 512000, nullptr},
        {u"512K", 512000, nullptr},
        {u"512kbps", 512000, nullptr},
        {u"512kb", 512000, nullptr},
        {u"1.5bps", 1, nullptr},
        {u"2.9b", 2, nullptr},
        {u"1.5Mbps and more", 1500000, nullptr},
        {u"+64Kbps", 64000, nullptr},
        {u".5K", 500, nullptr},
        {u"1.2.3K", 0, u"expected a unit specifier"},
        {u"2.147483647Gbps", 2147483647, nullptr},
        {u"2.147483648Gbps", 0, u"integer overflow"},
        {u"3Tbps", 0, u"integer overflow"},
        {u"512 Kbps", 0, u"expected a unit specifier"},
        {u"512", 0, u"expected a unit specifier"},
        {u"512x", 0, u"expected a unit specifier"},
        {u" 512K", 0, u"decimal expected"},
        {u"-", 0, u"decimal expected"},
        {u"", 0, u"decimal expected"},
        {u"Kbps", 0, u"decimal expected"},
        {u"99999999999999999999999999999Kbps", 0, u"decimal overflow"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.text));
        try {
            const std::int32_t read = read_bit_rate(r.text);
            // Reached only when the reader returned, so a row that expects a refusal fails here.
            EXPECT_EQ(r.error, nullptr);
            EXPECT_EQ(read, r.value);
        } catch (const ::error& e) {
            // ASSERT, not EXPECT: it leaves the test before the next line would compare a string
            // with a null pointer.
            ASSERT_NE(r.error, nullptr) << narrow(describe(e));
            EXPECT_EQ(describe(e), r.error);
        }
    }
}

TEST(offchannel_console_values, powers_read_and_refused) {
    struct row {
        const char16_t* text;
        std::int16_t value;
        const char16_t* error;
    };
    // The unit is optional here and a space before it does no harm, unlike in a bit rate. -10.555
    // scales to -1055.5 and is cut towards zero to -1055. The range is lopsided: -327.68 fits as
    // -32768, while 327.68 would be 32768 and overflows. A lone point reads as zero, but a lone
    // sign is refused.
    const row rows[] = {
        {u"-10.5dBm", -1050, nullptr},
        {u"-10.5", -1050, nullptr},
        {u"-10.555dBm", -1055, nullptr},
        {u"0", 0, nullptr},
        {u".", 0, nullptr},
        {u"12dB", 1200, nullptr},
        {u"12 dBm", 1200, nullptr},
        {u"12dbm", 1200, nullptr},
        {u"327.67", 32767, nullptr},
        {u"-327.68dBm", -32768, nullptr},
        {u"400", 0, u"integer overflow"},
        {u"327.68", 0, u"integer overflow"},
        {u"+", 0, u"decimal expected"},
        {u"dBm", 0, u"decimal expected"},
        {u" 1", 0, u"decimal expected"},
    };
    for (const row& r : rows) {
        // Names the row's text in a failure, since all rows share the same checks.
        SCOPED_TRACE(narrow(r.text));
        try {
            const std::int16_t read = read_power(r.text);
            EXPECT_EQ(r.error, nullptr);
            EXPECT_EQ(read, r.value);
        } catch (const ::error& e) {
            ASSERT_NE(r.error, nullptr) << narrow(describe(e));
            EXPECT_EQ(describe(e), r.error);
        }
    }
}

} // namespace
