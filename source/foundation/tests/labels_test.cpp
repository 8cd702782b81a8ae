/*
 * These tests pin down the option tables that pair small integer codes with display labels, and
 * the functions that search them. Lookups go from a value or a byte to a row index, from a row
 * position to a row or an exception, and from text to a matching row. Some tables end in undefined
 * slots whose value is 0, so the searches have to tell such a slot from a real row. The
 * well-formedness test checks the table rules that the lookups build on, such as unique values
 * that fit in one byte.
 */
#include <foundation/io/text/read_option.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/general.h>
#include <foundation/labels/models.h>
#include <foundation/labels/option_label.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

namespace dt = tarnwick::datatypes;

// A negative index is the lookups' "not found" result and must not reach the cast, where -1 would
// become a huge subscript.
std::u16string label_or_invalid(labels::table rows, int index) {
    return index < 0 ? u"(invalid)" : std::u16string(rows[static_cast<std::size_t>(index)].wide_label);
}

// The index is the expected row position, or -1 for no match, and label is the text at that row.
// The same value goes to both lookups, so it has to fit in a byte for them to agree.
struct lookup_case {
    const char* what;
    labels::table rows;
    std::int32_t value;
    int index;
    std::u16string label;
};

// Rows out of value order, gaps in the codes, undefined slots, and traits of one name that differ by model.
TEST(label_tables, find_value_and_code_take_the_first_defined_row_with_the_value) {
    // Position and value are separate things: in the overhead table value 3 has no row, while
    // value 4 sits at index 3. Zero is the delicate value, since undefined slots hold it too; it
    // may match a defined row, as in the device table, but otherwise must give -1.
    const lookup_case cases[] = {
        {"out of value order", dt::QX410L::buffer_size_traits::options, 10, 3, u"+/- 1024 bits"},
        {"first row", dt::QX410I::buffer_size_traits::options, 16, 0, u"+/- 128 bits"},
        {"gap in the codes", dt::RT3180::overhead_type_traits::options, 3, -1, u"(invalid)"},
        {"after the gap", dt::RT3180::overhead_type_traits::options, 4, 3, u"AUPC"},
        {"no zero row", dt::RT3180::snmp_version_traits::options, 0, -1, u"(invalid)"},
        {"second of two", dt::RT3180::snmp_version_traits::options, 2, 1, u"SNMP V2"},
        {"zero is never an undefined slot", labels::device_type_options, 0, 0, u"none"},
        {"value of no row", labels::device_type_options, 100, -1, u"(invalid)"},
        {"last defined device", labels::device_type_options, 207, 7, u"Halmoor QX40X L-Band Demodulator"},
        {"unit codes out of order", labels::unit_type_options, 56, 6, u"qx402l"},
        {"moka", labels::unit_type_options, 0x80, 8, u"moka"},
        {"QX FEC rates", dt::QX404L::fec_rate_traits::options, 0, 0, u"5/16 Rate"},
        {"RT3180 FEC rates", dt::RT3180::fec_rate_traits::options, 0, 0, u"1/1 Rate"},
        {"RT3180 modulation", dt::RT3180::modulation_type_traits::options, 4, 4, u"16QAM"},
        {"QX modulation", dt::QX410I::modulation_type_traits::options, 4, 4, u"16-QAM"},
        {"misspelt as the device", dt::QX410L::tx_rts_traits::options, 2, 2, u"Ingnore RTS, Assert CTS"},
        {"misspelt carrier state", dt::RT3180::carrier_state_traits::options, 3, 3, u"OFF (h/w commad)"},
        {"alarm state", labels::alarm_state_options, 2, 2, u"Reinitalize"},
        {"protocol", labels::qos_protocol_options, 18, 18, u"All non-IP"},
        {"network mode", labels::network_mode_options, 1, 1, u"M&C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labels::find_value(c.rows, c.value), c.index);
        EXPECT_EQ(labels::find_code(c.rows, static_cast<std::uint8_t>(c.value)), c.index);
        EXPECT_EQ(label_or_invalid(c.rows, c.index), c.label);
    }
}

TEST(label_tables, find_value_compares_the_whole_value_and_find_code_the_low_byte) {
    // 0x101 is 257, which no row holds, but its low byte is 1, and that matches row 1. A caller
    // that narrows a value before the lookup can therefore get a row for a value that is not in
    // the table.
    EXPECT_EQ(labels::find_value(labels::alarm_state_options, 0x101), -1);
    EXPECT_EQ(labels::find_code(labels::alarm_state_options, static_cast<std::uint8_t>(0x101)), 1);
}

TEST(label_tables, option_at_refuses_positions_outside_the_table_and_undefined_slots) {
    // The argument is a row position, not a code. Position 3 is the last of the four alarm states,
    // which makes 4 and -1 the nearest refused positions.
    EXPECT_EQ(
        std::u16string(labels::option_at<render::alarm_state>(labels::alarm_state_options, 3).wide_label),
        u"Limit Fault");
    for (std::int32_t index : {4, -1}) {
        SCOPED_TRACE(index);
        try {
            labels::option_at<render::alarm_state>(labels::alarm_state_options, index);
            // Without this line a call that wrongly returned would let the test pass, since the
            // checks sit only in the handler.
            ADD_FAILURE() << "no exception";
        } catch (const data::invalid_option<render::alarm_state>& e) {
            // The exception carries the refused position unchanged, including a negative one.
            EXPECT_EQ(e.index, index);
        }
    }
    // Past the defined devices the slots hold nothing to select, up to and past the last one.
    for (std::int32_t index : {8, 120, 121}) {
        SCOPED_TRACE(index);
        try {
            labels::option_at<device_type>(labels::device_type_options, index);
            ADD_FAILURE() << "no exception";
        } catch (const data::invalid_option<device_type>& e) {
            EXPECT_EQ(e.index, index);
        }
    }
}

// Every table: a value at most once, every value within one byte (the writers compare bytes), both labels
// the same ASCII text with the right length, and undefined slots only after the defined rows.
TEST(label_tables, every_table_is_well_formed) {
    // The defined member is the expected number of defined rows, not the table's size; the unit
    // table has 14 slots but only 9 defined rows.
    struct table_case {
        const char* name;
        labels::table rows;
        std::size_t defined;
    };
    namespace t = labels::tables;
    // This list is kept by hand. A new table is checked only once it is entered here, and adding
    // or removing a row means changing its count.
    const table_case tables[] = {
        {"coderate", labels::coderate_options, 3},
        {"modulation", labels::modulation_options, 2},
        {"device_type", labels::device_type_options, 8},
        {"unit_type", labels::unit_type_options, 9},
        {"alarm_state", labels::alarm_state_options, 4},
        {"protocol", labels::qos_protocol_options, 20},
        {"network_mode", labels::network_mode_options, 2},
        {"interface", t::interface_types, 10},
        {"alarm_mask", t::alarm_mask, 2},
        {"alarm_status", t::alarm_status, 2},
        {"aupc_m_pwr_act", t::aupc_m_pwr_act, 2},
        {"aupc_unlck_act", t::aupc_unlck_act, 2},
        {"baudrate", t::baudrate, 6},
        {"buffer_size", t::buffer_size, 9},
        {"carrier_control", t::carrier_control, 3},
        {"carrier_state", t::carrier_state, 4},
        {"clear_log", t::clear_log, 2},
        {"cntr_buf", t::cntr_buf, 2},
        {"control_mode", t::control_mode, 2},
        {"data_fault", t::data_fault, 3},
        {"data_interface", t::data_interface, 7},
        {"data_invert", t::data_invert, 2},
        {"data_rate_option", t::data_rate_option, 5},
        {"enable_flag", t::enable_flag, 2},
        {"fec_card", t::fec_card, 3},
        {"qx_fec_rate", t::qx_fec_rate, 8},
        {"rt_fec_rate", t::rt_fec_rate, 9},
        {"qx_fec_type", t::qx_fec_type, 7},
        {"rt_fec_type", t::rt_fec_type, 4},
        {"format", t::format, 3},
        {"framing", t::framing, 5},
        {"freq_ref", t::freq_ref, 6},
        {"installed_flag", t::installed_flag, 2},
        {"lnb_power", t::lnb_power, 4},
        {"lock_status", t::lock_status, 2},
        {"modem_mode", t::modem_mode, 8},
        {"modem_ref_clock", t::modem_ref_clock, 4},
        {"modem_rf_band", t::modem_rf_band, 2},
        {"modulation_option", t::modulation_option, 4},
        {"qx_modulation_type", t::qx_modulation_type, 6},
        {"rt_modulation_type", t::rt_modulation_type, 5},
        {"on_off_flag", t::on_off_flag, 2},
        {"online_flag", t::online_flag, 2},
        {"option_card_type", t::option_card_type, 5},
        {"overhead_type", t::overhead_type, 4},
        {"rc_interface_type", t::rc_interface_type, 2},
        {"redundancy_flag", t::redundancy_flag, 2},
        {"reinit_ptr", t::reinit_ptr, 2},
        {"rs_codeword", t::rs_codeword, 6},
        {"rs_intl_depth", t::rs_intl_depth, 3},
        {"rx_clk_src", t::rx_clk_src, 2},
        {"sample_interval", t::sample_interval, 10},
        {"qx_scrambler_type", t::qx_scrambler_type, 3},
        {"rt_scrambler_type", t::rt_scrambler_type, 7},
        {"sct_clock_ref", t::sct_clock_ref, 3},
        {"snmp_version", t::snmp_version, 2},
        {"spec_inv", t::spec_inv, 2},
        {"store_load_location", t::store_load_location, 10},
        {"t1_line", t::t1_line, 5},
        {"test_flag", t::test_flag, 2},
        {"test_mode_carrier", t::test_mode_carrier, 3},
        {"test_mode_loopback", t::test_mode_loopback, 4},
        {"test_mode", t::test_mode, 7},
        {"qx_tx_clk_src", t::qx_tx_clk_src, 3},
        {"rt_tx_clk_src", t::rt_tx_clk_src, 2},
        {"tx_rts", t::tx_rts, 3},
        {"unread", t::unread, 2},
        {"zenda_type", t::zenda_type, 2},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        std::set<std::int32_t> values;
        std::size_t defined = 0;
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const labels::option& row = table.rows[i];
            if (!row.defined()) {
                // Undefined slots hold 0, the same as a legitimate code, so only defined() tells
                // them apart. The loop moves on before the label checks, which need real strings.
                EXPECT_EQ(row.value, 0);
                continue;
            }
            // The running count equals the slot index only while there has been no gap. With slot
            // 1 undefined and slot 2 defined, the count would be 1 against an index of 2.
            EXPECT_EQ(defined++, i) << "defined row after an undefined slot";
            // The insert reports false for a value already seen. Lookups return the first match,
            // so a second row with the same value could never be found by it.
            EXPECT_TRUE(values.insert(row.value).second) << "value " << row.value << " twice";
            EXPECT_GE(row.value, 0);
            EXPECT_LE(row.value, 255);
            const std::size_t n = std::strlen(row.label);
            // The stored length includes the terminating null, so "moka" has length 5.
            EXPECT_EQ(row.length, static_cast<std::int32_t>(n + 1)) << row.label;
            // This has to stop the test rather than just record a failure, because the loop below
            // indexes both labels up to n.
            ASSERT_EQ(std::char_traits<char16_t>::length(row.wide_label), n) << row.label;
            for (std::size_t k = 0; k < n; ++k) {
                // Plain char may be signed, in which case a byte of 0x80 or more would be negative
                // and slip past the comparison without the cast.
                EXPECT_LT(static_cast<unsigned char>(row.label[k]), 0x80) << row.label;
                EXPECT_EQ(row.wide_label[k], static_cast<char16_t>(row.label[k])) << row.label;
            }
        }
        EXPECT_EQ(defined, table.defined);
    }
    // These sizes count undefined slots as well. The positions 120 and 121 in the option_at test
    // depend on the first one.
    EXPECT_EQ(std::size(labels::device_type_options), 121u);
    EXPECT_EQ(std::size(labels::unit_type_options), 14u);
}

// One traits name, separate types per model and per parameter.
static_assert(!std::is_same_v<dt::QX410L::fec_rate_traits, dt::QX410I::fec_rate_traits>);
// Two parameters of one model also need distinct traits types, so that their enumerations cannot
// be mixed up.
static_assert(!std::is_same_v<dt::QX410L::spec_inv_traits, dt::QX410L::data_invert_traits>);
// The enumeration has room for its code byte and nothing else; the labels come from the traits
// type.
static_assert(sizeof(enumeration<dt::RT3180::fec_rate_traits>) == 1);

TEST(label_tables, an_enumeration_shows_its_byte_through_its_traits) {
    EXPECT_EQ(std::u16string(enumeration<dt::QX410L::alarm_status_traits>{1}.label()), u"Alarmed");
    // A byte without a row gives a null label instead of an exception. Callers must test for null
    // before building a string from it, which is why this line compares the pointer directly.
    EXPECT_EQ(enumeration<dt::QX410L::alarm_status_traits>{2}.label(), nullptr);
    EXPECT_EQ(std::u16string(enumeration<dt::RT3180::tx_clk_src_traits>{0}.label()), u"SCT");
    // The same byte 0 reads "SCT" for one model and "Internal" for the other, so a byte has no
    // meaning without its traits.
    EXPECT_EQ(std::u16string(enumeration<dt::QX410I::tx_clk_src_traits>{0}.label()), u"Internal");
}

// The label reader passes over undefined slots, so the sparse tables read like the full ones.
TEST(label_tables, the_label_reader_skips_undefined_slots) {
    // The count is the number of input characters the match used up, which can be less than the
    // whole text.
    struct read_case {
        const char16_t* text;
        labels::table rows;
        const char* label; // null: nothing matches
        std::size_t count;
    };
    const read_case cases[] = {
        {u"moka-1.2.3.4", labels::unit_type_options, "moka", 4},
        {u"QX402I", labels::unit_type_options, "qx402i", 6},
        {u"Halmoor QX40X L-Band Demodulator", labels::device_type_options, "Halmoor QX40X L-Band Demodulator",
         32},
        {u"zz", labels::device_type_options, nullptr, 0},
        {u"", labels::unit_type_options, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label ? c.label : "no match");
        io::text::input in(c.text);
        // The range covers the whole table, undefined slots included, so the reader itself has to
        // pass over them.
        auto found = io::text::read_option(in, c.rows.data(), c.rows.data() + c.rows.size());
        if (c.label == nullptr) {
            EXPECT_FALSE(found);
            continue;
        }
        // Stops the test on a missing match, since the next line follows found.row.
        ASSERT_TRUE(found);
        EXPECT_STREQ(found.row->label, c.label);
        EXPECT_EQ(found.count, c.count);
    }
}

} // namespace
