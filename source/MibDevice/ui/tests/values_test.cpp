// The value types of the models by tables of cases: the labels and positions of stored codes in every kind
// of table (gaps, character codes, signed bytes, codes starting at 1, shared rows), selecting, booleans,
// fixed-length texts, addresses, and the binary reads of event payloads, with buffers one character short.
#include "composite_types.h"
#include "enumerations.h"
#include "value_types.h"

#include <foundation/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui;

std::string as_utf8(std::u16string_view text) {
    return krx::platform::to_utf8(text);
}

std::string describe(const ::error& e) {
    WCHAR text[256] = {};
    e.describe(text, 256);
    return as_utf8(text);
}

// What a value writes into a buffer of length characters (terminator included), and the error text when
// the writer threw.
template <class V>
std::pair<std::string, std::string> written(const V& value, std::size_t length = 64) {
    std::vector<WCHAR> buffer(length, u'#');
    io::text::output_stream<WCHAR> out(buffer.data(), length);
    try {
        out << value;
    } catch (const ::error& e) {
        return {as_utf8(out.text()), describe(e)};
    }
    return {as_utf8(out.text()), ""};
}

// Static widths: exactly the bytes of the record field.
static_assert(sizeof(enumeration<qx::fec_type_traits>) == 4);
static_assert(sizeof(enumeration<qx::rx_status_traits>) == 1);
static_assert(std::is_signed_v<enumeration<qx::unit_status_traits>::storage_type>);
static_assert(sizeof(enumeration<qx::dni_time_slot_traits>) == 1);
static_assert(std::is_unsigned_v<enumeration<qx::odu_pll_traits>::storage_type>);
static_assert(sizeof(enumeration<qx410L::t1_line_traits>) == 1 &&
              sizeof(enumeration<qx410I::framing_mode_traits>) == 1);
static_assert(sizeof(enumeration<qx410I::data_interface_traits>) == 1);
static_assert(sizeof(enumeration<rt3180A::format_traits>) == 4);
static_assert(sizeof(_boolean<qx::alarm_mask_traits>) == 1);
static_assert(sizeof(fixed_len_string<24>) == 24 && sizeof(ip_address) == 4 && sizeof(mac_address) == 6);

// One stored code of one table: its position (-1: no selection) and its text.
struct code_case {
    const char* what;
    int (*index)(std::int64_t);
    std::string (*text)(std::int64_t);
    int (*count)();
    std::int64_t code;
    int expected_index;
    const char* expected_text;
};

template <class T>
enumeration<T> stored(std::int64_t code) {
    return enumeration<T>{static_cast<typename enumeration<T>::storage_type>(code)};
}
template <class T>
int index_of(std::int64_t code) {
    return option_index(stored<T>(code));
}
template <class T>
std::string text_of(std::int64_t code) {
    return written(stored<T>(code)).first;
}
template <class T>
int count_of() {
    return option_count(enumeration<T>{});
}
template <class T>
constexpr code_case code(const char* what, std::int64_t value, int index, const char* text) {
    return {what, index_of<T>, text_of<T>, count_of<T>, value, index, text};
}

TEST(qx520l_ui_values, enumeration_codes_find_their_row_in_table_order) {
    const code_case cases[] = {
        code<qx410L::tx_alarm_traits>("a skipped alarm code", 2, -1, "(invalid)"),
        code<qx410L::tx_alarm_traits>("the last alarm row", 15, 8, "Buc Summary Alarm"),
        code<qx410I::tx_alarm_traits>("qx410I has qx410L's rows", 15, 8, "Buc Summary Alarm"),
        code<qx530::fec_code_rate_traits>("a table starting at 1", 0, -1, "(invalid)"),
        code<qx530::fec_code_rate_traits>("its first row", 1, 0, "3/4 Rate"),
        code<qx::dni_time_slot_traits>("the digit 0", 48, 0, "Unused"),
        code<qx::dni_time_slot_traits>("the letter A", 65, 10, "10"),
        code<qx::dni_time_slot_traits>("the letter V", 86, 31, "31"),
        code<qx::dni_time_slot_traits>("between the digits and the letters", 58, -1, "(invalid)"),
        code<qx::rx_status_traits>("a signed byte -1", -1, -1, "(invalid)"),
        code<qx::rx_status_traits>("a signed byte", 10, 10, "LNB voltage"),
        code<qx530::intf_enable_traits>("an enumeration of two words", 1, 0, "false"),
        code<qx530::intf_enable_traits>("below its first code", 0, -1, "(invalid)"),
        code<qx::if_impedance_traits>("only 5 and 7", 7, 1, "75 Ohm"),
        code<qx::if_impedance_traits>("between them", 6, -1, "(invalid)"),
        code<qx530::alpha_rolloff_traits>("25 and 35", 35, 1, "35%"),
        code<qx::fec_type_traits>("a 32-bit code compares whole", 0x107, -1, "(invalid)"),
        code<qx::fec_type_traits>("a 32-bit code", 7, 7, "Turbo"),
        code<rt3180A::fec_type_traits>("rt3180A has rt3180's rows", 2, 2, "Turbo"),
        code<rt3180A::format_traits>("and its own", 11, 11, "Format8O2"),
        code<rt3180::mod_type_traits>("a device's spelling", 2, 2, "OPSK"),
        code<qx410L::unit_alarm_traits>("a gap before the last rows", 14, 10, "Orvane Fault"),
        code<unit_type_traits>("the models", 7, 6, "QX410I"),
        code<unit_type_traits>("no model 0", 0, -1, "(invalid)"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.index(c.code), c.expected_index);
        EXPECT_EQ(c.text(c.code), c.expected_text);
        EXPECT_LT(c.expected_index, c.count());
    }

    // The counts of tables the operator picks from.
    EXPECT_EQ(count_of<rt3180A::format_traits>(), 12);
    EXPECT_EQ(count_of<qx::dni_time_slot_traits>(), 32);
    EXPECT_EQ(count_of<unit_type_traits>(), 7);
    EXPECT_EQ(count_of<qx410L::rx_alarm_traits>(), 17);
    EXPECT_EQ(count_of<rt3180A::mod_type_traits>(), count_of<rt3180::mod_type_traits>());
}

TEST(qx520l_ui_values, the_models_in_the_order_the_operator_picks_them) {
    const char* labels[] = {"QX520", "QX520L", "RT3180", "QX530", "RT3180A", "QX410L", "QX410I"};
    enumeration<unit_type_traits> type{2};
    EXPECT_EQ(option_index(type), 1) << "QX520L";
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(as_utf8(option_label(type, i)), labels[i]);
        EXPECT_EQ(unit_type_traits::options[static_cast<std::size_t>(i)].length,
                  static_cast<std::int32_t>(std::strlen(labels[i]) + 1));
    }
    select_option(type, 6);
    EXPECT_EQ(type.value, 7);
}

TEST(qx520l_ui_values, select_stores_the_rows_code_or_refuses_and_keeps_the_value) {
    enumeration<qx530::fec_code_rate_traits> rate{0};
    select_option(rate, 0);
    EXPECT_EQ(rate.value, 1) << "option 0 of a table starting at 1";
    enumeration<qx::dni_time_slot_traits> slot{48};
    select_option(slot, 10);
    EXPECT_EQ(slot.value, 65);

    enumeration<rt3180A::format_traits> format{3};
    for (int refused : {-1, 12, 100}) {
        SCOPED_TRACE(refused);
        try {
            select_option(format, refused);
            ADD_FAILURE() << "accepted";
        } catch (const ::error& e) {
            EXPECT_EQ(describe(e), "Invalid option selected.");
        }
        EXPECT_EQ(format.value, 3);
    }
}

TEST(qx520l_ui_values, booleans_are_true_for_any_byte_but_zero) {
    const struct {
        std::uint8_t byte;
        int index;
        const char* text;
    } cases[] = {{0, 0, "Active"}, {1, 1, "Masked"}, {2, 1, "Masked"}, {255, 1, "Masked"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        _boolean<qx::alarm_mask_traits> flag{c.byte};
        EXPECT_EQ(option_index(flag), c.index);
        EXPECT_EQ(written(flag).first, c.text);
    }
    _boolean<rt3180A::alarm_flag_traits> alarm{0};
    EXPECT_EQ(option_count(alarm), 2);
    EXPECT_EQ(as_utf8(option_label(alarm, 0)), "Ok");
    EXPECT_EQ(as_utf8(option_label(alarm, 5)), "Alarmed");
    select_option(alarm, 7);
    EXPECT_EQ(alarm.value, 1);
    select_option(alarm, 0);
    EXPECT_EQ(alarm.value, 0);
    EXPECT_EQ(written(_boolean<rt3180A::redundancy_switch_state_traits>{1}).first, "Online");
}

TEST(qx520l_ui_values, labels_and_texts_go_out_whole_or_not_at_all) {
    // "Buc Summary Alarm" is 17 characters: a buffer of 17 has room for 16 and the terminator.
    const auto cut = written(stored<qx410L::tx_alarm_traits>(15), 17);
    EXPECT_EQ(cut.first, "");
    EXPECT_EQ(cut.second, "An overflow occured, 17 was requested when only 16 was available.");
    EXPECT_EQ(written(stored<qx410L::tx_alarm_traits>(15), 18).first, "Buc Summary Alarm");
    EXPECT_EQ(written(stored<qx410L::tx_alarm_traits>(2), 9).second,
              "An overflow occured, 9 was requested when only 8 was available.");
}

template <std::size_t N>
fixed_len_string<N> field(const char* bytes) {
    fixed_len_string<N> f{};
    std::memcpy(f.chars, bytes, N);
    return f;
}
template <std::size_t N>
std::string bytes_of(const fixed_len_string<N>& f) {
    return std::string(f.chars, N);
}

TEST(qx520l_ui_values, fixed_texts_show_up_to_their_first_zero_byte) {
    const struct {
        const char* what;
        const char* bytes; // ten
        const char* text;
    } cases[] = {
        {"padded with spaces", "ABCD      ", "ABCD      "},
        {"zero-filled by the driver", "ABCD\0\0\0\0\0\0", "ABCD"},
        {"a zero inside", "AB\0D      ", "AB"},
        {"empty", "\0\0\0\0\0\0\0\0\0\0", ""},
        {"all ten", "0123456789", "0123456789"},
        {"the ANSI code page", "\x80\xE9\x9F       ", "\u20AC\u00E9\u0178       "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(field<10>(c.bytes)).first, c.text);
    }
    const auto short_by_one = written(field<10>("0123456789"), 10);
    EXPECT_EQ(short_by_one.first, "") << "a text is never written in part";
    EXPECT_EQ(short_by_one.second, "An overflow occured, 10 was requested when only 9 was available.");
}

TEST(qx520l_ui_values, fixed_texts_read_whole_characters_and_pad_the_rest) {
    const struct {
        const char* what;
        std::u16string input;
        std::string stored; // ten bytes
        std::size_t consumed;
    } cases[] = {
        {"two letters", u"xy", "xy        ", 2},
        {"empty", u"", "          ", 0},
        {"fifteen letters leave five unread", u"abcdefghijklmno", "abcdefghij", 10},
        {"up to a zero character", std::u16string(u"ab\0cd", 5), "ab        ", 2},
        {"Latin-1 and the euro sign", u"\u00E9\u20AC", "\xE9\x80        ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixed_len_string<10> f = field<10>("OLDOLDOLD!");
        io::text::input in(c.input.data(), c.input.data() + c.input.size());
        in >> f;
        EXPECT_EQ(bytes_of(f), c.stored);
        EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
    }

    // A character the code page cannot hold, whose low byte would read as a digit or a letter, is refused
    // whole: nothing stored, nothing consumed.
    for (const std::u16string refused : {u"ab\u0130", u"\u0141x", u"12\u4E00"}) {
        fixed_len_string<10> f = field<10>("OLDOLDOLD!");
        io::text::input in(refused.data(), refused.data() + refused.size());
        EXPECT_THROW(in >> f, io::unexpected_value<char>);
        EXPECT_EQ(bytes_of(f), "OLDOLDOLD!");
        EXPECT_EQ(in.position(), in.begin());
    }
}

TEST(qx520l_ui_values, addresses_write_and_read_whole_or_leave_the_value) {
    EXPECT_EQ(written(ip_address{0x0A000001}).first, "10.0.0.1");
    EXPECT_EQ(written(ip_address{0xFFFFFFFF}).first, "255.255.255.255");
    EXPECT_EQ(written(ip_address{0}).first, "0.0.0.0");
    EXPECT_EQ(written(mac_address{{0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x05}}).first, "001B2C-0AFF05");
    EXPECT_EQ(written(ip_address{0x0A000001}, 8).first, "10.0.0.") << "numbers go out a character at a time";

    const struct {
        const char* what;
        std::u16string text;
        bool ok;
        std::uint32_t value;
    } ips[] = {
        {"four bytes", u"10.1.2.3", true, 0x0A010203}, {"text after it", u"192.168.0.1 x", true, 0xC0A80001},
        {"a missing point", u"10.1.2", false, 0},      {"a byte too large", u"10.256.1.1", false, 0},
        {"no digit", u"10.x.1.1", false, 0},           {"a sign", u"-1.1.1.1", false, 0},
    };
    for (const auto& c : ips) {
        SCOPED_TRACE(c.what);
        ip_address address{0x01020304};
        io::text::input in(c.text.data(), c.text.data() + c.text.size());
        if (c.ok) {
            in >> address;
            EXPECT_EQ(address.value, c.value);
        } else {
            EXPECT_THROW(in >> address, ::error);
            EXPECT_EQ(address.value, 0x01020304u) << "nothing of a failed read is stored";
        }
    }

    const struct {
        const char* what;
        std::u16string text;
        bool ok;
        mac_address value;
    } macs[] = {
        {"upper case", u"001B2C-0AFF05", true, {{0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x05}}},
        {"lower case", u"a0b1c2-d3e4f5", true, {{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}}},
        {"no dash", u"001B2C0AFF05", false, {}},
        {"a digit short", u"001B2C-0AFF0", false, {}},
        {"not hexadecimal", u"001B2C-0AFG05", false, {}},
    };
    for (const auto& c : macs) {
        SCOPED_TRACE(c.what);
        mac_address address{{1, 2, 3, 4, 5, 6}};
        io::text::input in(c.text.data(), c.text.data() + c.text.size());
        const mac_address expected = c.ok ? c.value : mac_address{{1, 2, 3, 4, 5, 6}};
        if (c.ok)
            in >> address;
        else
            EXPECT_THROW(in >> address, ::error);
        EXPECT_EQ(std::memcmp(address.bytes, expected.bytes, 6), 0);
    }
}

TEST(qx520l_ui_values, binary_reads_take_exactly_the_fields_bytes) {
    const unsigned char payload[] = {0x07, 0x01, 0x00, 0x00, 0xFF, 0x02, 'A', 'B',
                                     0,    0,    0x03, 0x02, 0x01, 0x0A, 0x99};
    io::binary::input in(payload, sizeof payload);
    enumeration<qx::fec_type_traits> wide{};
    enumeration<qx::rx_status_traits> narrow{};
    _boolean<qx::alarm_mask_traits> flag{};
    fixed_len_string<4> text{};
    ip_address address{};
    in >> wide >> narrow >> flag >> text >> address;
    EXPECT_EQ(wide.value, 0x107) << "kept as it came, shown as (invalid)";
    EXPECT_EQ(written(wide).first, "(invalid)");
    EXPECT_EQ(narrow.value, -1);
    EXPECT_EQ(flag.value, 2);
    EXPECT_EQ(bytes_of(text), std::string("AB\0\0", 4));
    EXPECT_EQ(address.value, 0x0A010203u);
    EXPECT_EQ(in.remaining(), 1u);

    enumeration<qx::fec_type_traits> cut{5};
    EXPECT_THROW(in >> cut, io::underflow);
    EXPECT_EQ(cut.value, 5);
    EXPECT_EQ(in.remaining(), 1u) << "nothing read";
}

} // namespace

namespace {

using qx520l_ui::qx::drop_insert;
using qx520l_ui::qx::time_slot_map;

time_slot_map map_of(const char* slots) {
    time_slot_map map{};
    for (int i = 0; i < 24; ++i)
        map.slots[i].value = static_cast<std::uint8_t>(slots[i]);
    return map;
}

TEST(qx520l_ui_values, drop_and_insert_record_and_its_time_slot_maps) {
    const char* none = "000000000000000000000000";
    const struct {
        const char* what;
        time_slot_map map;
        const char* text;
    } maps[] = {
        {"all unused", map_of(none), "0 used timeslots"},
        {"all used", map_of("123456789ABCDEFGHIJKLMNO"), "24 used timeslots"},
        {"a zero byte counts as used",
         map_of("\0"
                "00000000000000000000000"),
         "1 used timeslots"},
        {"three", map_of("100A00000000000000000V00"), "3 used timeslots"},
    };
    for (const auto& c : maps) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.map).first, c.text);
    }

    drop_insert record{map_of("123000000000000000000000"), {'1'}, map_of(none), {'0'}, {'0'}};
    EXPECT_EQ(written(record, 200).first,
              "DropInfo = 3 used timeslots, DropType = T1-ESF, InsertInfo = 0 used "
              "timeslots, InsertType = T1-D4, InternalLoop = Off");
    record.DropType.value = '4';
    record.InternalLoop.value = '1';
    EXPECT_EQ(written(record, 200).first,
              "DropInfo = 3 used timeslots, DropType = (invalid), InsertInfo = 0 used "
              "timeslots, InsertType = T1-D4, InternalLoop = On");

    // The 51 bytes of an event payload, unchecked; one short reads nothing.
    unsigned char payload[51];
    std::memset(payload, '0', sizeof payload);
    payload[0] = 'A';
    payload[24] = '2';
    payload[50] = '1';
    drop_insert read{};
    io::binary::input in(payload, sizeof payload);
    in >> read;
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(written(read, 200).first, "DropInfo = 1 used timeslots, DropType = E1-CCS, InsertInfo = 0 used "
                                        "timeslots, InsertType = T1-D4, InternalLoop = On");
    io::binary::input cut(payload, 50);
    EXPECT_THROW(cut >> read, io::underflow);
    EXPECT_EQ(cut.remaining(), 50u);
}

} // namespace
