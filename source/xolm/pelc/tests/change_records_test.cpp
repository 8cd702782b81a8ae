// The configuration-change records over payloads written by hand, byte by byte: the header and its
// refusals, each field's value form in text and XML, records with every field present, payloads cut at
// every group and field boundary, buffers one place too small, and random payloads.
#include "change_records.h"
#include "renderers.h"

#include <xolm/core/change_record.h>
#include <xolm/core/device_records.h>
#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace records = pelc::change_records;
using bytes = std::vector<std::uint8_t>;

// Joins payload pieces in the order given. A payload is the header, the old record and the new
// record; a record is each group's flag bytes followed at once by the bytes of the fields whose
// bits are set, lowest bit first. A group with no bit set is its zero flag bytes alone, hence the
// many zeros(n) pieces in the tables below.
bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// n bytes: the text, then zero bytes.
bytes fixed(std::string_view text, std::size_t n) {
    bytes b(text.begin(), text.end());
    // resize pads and cuts, so the result is n bytes whatever the text's length: fixed("RT3180",
    // 12) is six characters and six zero bytes, while "ABCDEFGHIJKL" in 12 bytes has no zero byte
    // and tests a text that fills its field. A text longer than n would lose its end here, and the
    // rendering would then not match the expected value.
    b.resize(n, 0);
    return b;
}

// Used for runs of groups left empty, so n is a count of flag bytes and follows from the kind's
// layout. An RT3180 unit record has eleven, so zeros(22) is a unit's two empty records and
// zeros(10) is what remains after its first one-byte group.
bytes zeros(std::size_t n) {
    return bytes(n, 0);
}

// The step through unsigned char keeps a byte above 0x7F at its value; cast straight from a signed
// char, 0xE9 would become 0xFFE9. Each byte gives one character, so control bytes in an expected
// text, such as 0x01 or 0x1F, reach the comparison unchanged.
std::u16string widen(std::string_view s) {
    std::u16string w;
    for (char c : s)
        w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return w;
}

// The outcome of one rendering: its text, or the failure it threw.
struct outcome {
    // What the buffer held when rendering ended, also after a failure, so a test can tell a
    // rendering that stopped before writing from one that stopped halfway.
    std::u16string text;
    // r is the count asked for and a the count left: bytes of the payload for an underflow, free
    // characters of the buffer for an overflow.
    std::string failure; // "", "underflow r/a", "overflow r/a", the header error's text, "not implemented"

    bool operator==(const outcome&) const = default;
};

// Lets gtest print both sides of a failed comparison; it is found by argument-dependent lookup and
// so has to stay in the namespace of outcome. Characters are cut to their low byte, which touches
// the message only and not the comparison.
std::ostream& operator<<(std::ostream& os, const outcome& o) {
    std::string narrow(o.text.begin(), o.text.end());
    return os << "{\"" << narrow << "\", " << o.failure << "}";
}

// Turns the exceptions a renderer is expected to throw into a line of text, so that refusals can
// stand in the tables next to results. The caller gets it through failure, which stays empty when
// render returns normally. An exception of another type passes through and fails the test, so a
// new kind of error cannot pass for a known outcome.
template <class Render>
outcome run(Render render, std::string& failure) {
    try {
        render();
    } catch (const io::underflow& e) {
        // A four-byte frequency with one byte left of the payload gives "underflow 4/1". The tests
        // compare these counts exactly, so a reader that took the field byte by byte would fail
        // them.
        failure = "underflow " + std::to_string(e.requested) + "/" + std::to_string(e.available);
    } catch (const io::overflow& e) {
        failure = "overflow " + std::to_string(e.requested) + "/" + std::to_string(e.available);
    } catch (const generic_error& e) {
        // The message is a zero-terminated wide string. The header errors expected here are plain
        // ASCII, so casting each character keeps the text whole for the comparison with a narrow
        // literal.
        for (const WCHAR* c = e.message; *c; ++c)
            failure.push_back(static_cast<char>(*c));
    } catch (const not_implemented&) {
        failure = "not implemented";
    }
    return {};
}

// Renders one payload into a fresh buffer. The terminator takes one of the capacity's places, so a
// text of n characters needs n + 1. The tests of full records rely on the default and expect no
// overflow, so longer labels or more fields may need it raised.
outcome text_of(const bytes& payload, std::size_t capacity = 4096) {
    std::vector<WCHAR> buffer(capacity);
    ui::event::text_output out(buffer.data(), capacity);
    io::binary::input in(payload.data(), payload.size());
    std::string failure;
    run([&] { records::render_as_text(in, out); }, failure);
    return {std::u16string(out.text()), failure};
}

// Markup gets twice the room, since one change can take four lines here instead of one clause.
outcome xml_of(const bytes& payload, std::size_t capacity = 8192) {
    std::vector<WCHAR> buffer(capacity);
    ui::event::xml_output out(buffer.data(), capacity);
    // Has to be the depth that elements() writes: three spaces before a parameter line, three
    // spaces and a tab before its old and new lines. Changed here alone, it would fail the markup
    // comparisons that have a change in them.
    out.set_indent(3);
    io::binary::input in(payload.data(), payload.size());
    std::string failure;
    run([&] { records::render_as_xml(in, out); }, failure);
    return {std::u16string(out.text()), failure};
}

// One changed field as the change records write it: label, XML id, old and new value texts (absent: not in that
// record), and the XML value where it differs from the text.
struct change {
    // Label and id end up in the expected output character by character, so a change to the
    // renderer's tables has to be repeated in the rows here.
    const char* label;
    const char* id;
    // An absent value leaves out its part altogether: the clause has no "from" and the element no
    // old line. That differs from a value that is present but has no label, which is written as
    // "(invalid)".
    std::optional<std::string_view> old_value;
    std::optional<std::string_view> new_value;
    // Needed where the markup cannot repeat the text: the ampersand and angle brackets become
    // entities, and control bytes such as 0x01 and 0x1F become a question mark, while tab,
    // carriage return and 0x7F stay. Left empty, the text value is used.
    std::optional<std::string_view> old_xml = {};
    std::optional<std::string_view> new_xml = {};
};

// Builds the expected sentence: clauses joined by a comma and a space, with one full stop at the
// end. A row with both values gives "Unit Alarm Status was changed from OK to Alarmed."; no rows
// give the full stop alone. The rows must stand in record order, since the renderer writes the
// fields in the order of their bits.
std::u16string sentence(const std::vector<change>& changes) {
    std::string s;
    for (const change& c : changes) {
        if (!s.empty())
            s += ", ";
        s += c.label;
        s += " was changed";
        if (c.old_value)
            s.append(" from ").append(*c.old_value);
        if (c.new_value)
            s.append(" to ").append(*c.new_value);
    }
    return widen(s + ".");
}

// Builds the expected markup: one parameter element per row, its old and new lines one tab deeper,
// each line ended by a newline. There is no enclosing element, so no rows give the empty string,
// where sentence() still gives its full stop.
std::u16string elements(const std::vector<change>& changes) {
    std::string s;
    for (const change& c : changes) {
        s.append("   <parameter id=\"").append(c.id).append("\">\n");
        // The check also guards the dereference in the next statement, which is evaluated even
        // when old_xml is set, because value_or takes its fallback as an ordinary argument.
        if (c.old_value)
            s.append("   \t<old>").append(c.old_xml.value_or(*c.old_value)).append("</old>\n");
        if (c.new_value)
            s.append("   \t<new>").append(c.new_xml.value_or(*c.new_value)).append("</new>\n");
        s.append("   </parameter>\n");
    }
    return widen(s);
}

// The first byte tells a unit record (0) from a device record (not 0), the second is the unit type
// as a character, and a device record has an address byte after them. A unit's header is thus two
// bytes long and a device's three.
const bytes rt_unit = {0x00, ':'};
// For this unit type address 1 selects the modulator and 2 the demodulator; 0, 3 and 207 are
// refused, as the header test lists.
const bytes rt_modulator = {0x01, ':', 0x01};
const bytes rt_demodulator = {0x01, ':', 0x02};

} // namespace

// The rows follow the order of the checks. The unit type is judged before the address is read:
// {0x01, '3'} is an invalid type although its address is missing too, while {0x01, '4'} has a
// known type and fails on the missing byte. Once the header is accepted, the next thing read is
// the first group's flags, whose width shows which kind was chosen: 1 for an RT3180 unit, 2 for a
// QX40X unit, 3 for a QX410 unit.
TEST(change_records, header_refusals_come_before_any_output) {
    struct {
        bytes payload;
        const char* failure;
    } const cases[] = {
        {{}, "underflow 1/0"},
        {{0x00}, "underflow 1/0"},
        {{0x01}, "underflow 1/0"},
        {{0x01, '4'}, "underflow 1/0"}, // the address byte is missing
        {{0x01, ':'}, "underflow 1/0"},
        {{0x00, '6'}, "invalid unit type"},
        {{0x01, '3'}, "invalid unit type"}, // refused before an address byte is read
        // A QX404I's or QX402I's device record: only its demodulator at 205 reads (as the server logs it).
        {{0x01, '6'}, "underflow 1/0"},
        {{0xFF, '9', 202}, "invalid unit type"},
        {{0x01, '6', 207}, "invalid unit type"},
        {{0x01, '9', 0}, "invalid unit type"},
        {{0x01, '6', 205}, "underflow 1/0"},
        {{0x00, ';'}, "invalid unit type"},
        {{0x00, 'A', 0, 0}, "invalid unit type"},
        {{0x01, '4', 200}, "invalid device type"}, // a QX410I address under a QX410L unit
        {{0x01, '5', 202}, "invalid device type"},
        {{0x01, '7', 206}, "invalid device type"},
        {{0x01, '8', 0}, "invalid device type"},
        {{0x01, ':', 0}, "invalid 3180 device address"},
        {{0x01, ':', 3}, "invalid 3180 device address"},
        {{0x80, ':', 207}, "invalid 3180 device address"},
        {{0x00, ':'}, "underflow 1/0"}, // the unit record's first flag byte
        {{0x01, ':', 0x02}, "underflow 1/0"},
        {{0x00, ':', 0x00}, "underflow 2/0"}, // group 2 has two flag bytes
        {{0x01, ':', 0x02, 0x00}, "underflow 2/0"},
        {{0x00, '7', 0x00}, "underflow 2/1"}, // group 1 of the QX40X unit has two flag bytes
        {{0x00, '8'}, "underflow 2/0"},
        {{0x01, '7', 207}, "underflow 1/0"},
        {{0x00, '4', 0x00, 0x00}, "underflow 3/2"}, // group 1 of the QX410 unit has three flag bytes
        {{0x00, '5', 0x00}, "underflow 3/1"},
        {{0x01, '4', 202, 0x00}, "underflow 2/0"}, // the modulator's alarms have two flag bytes
        {{0x01, '5', 201, 0x00, 0x00}, "underflow 2/1"},
        {{0x01, '4', 201}, "invalid device type"}, // a QX410I address under a QX410L unit
        {{0x01, '5', 203}, "invalid device type"},
        {{0x01, '4', 207}, "invalid device type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.payload));
        // Both renderings must fail with the same words and an empty text, so the header is judged
        // before the first character goes out.
        EXPECT_EQ(text_of(c.payload), (outcome{u"", c.failure}));
        EXPECT_EQ(xml_of(c.payload), (outcome{u"", c.failure}));
    }
}

// Each QX410 header selects its kind: the first group's flag bytes are read next, and records without a
// field render the full stop alone.
TEST(change_records, qx410_headers_select_their_kinds) {
    const struct {
        bytes header;
        // The first group's flags are read in one piece, so a bare '4' unit header gives
        // "underflow 3/0" and not "underflow 1/0".
        std::size_t first_flags;
        // Flag bytes of one whole record, summed over its groups: for the '4' unit 3 + 2 + 1 + 1 +
        // 1 + 1 + 1 + 2 + 1 + 1 = 14. The QX410I devices have fewer than the QX410L ones (7
        // against 9 for the modulator, 7 against 8 for the demodulator) because they lack the last
        // group, the BUC or LNB settings.
        std::size_t all_flags;
    } cases[] = {
        {{0, '4'}, 3, 14},     {{0, '5'}, 3, 14},        {{1, '4', 202}, 1, 9},
        {{1, '4', 203}, 1, 8}, {{0x80, '5', 200}, 1, 7}, {{1, '5', 201}, 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.header));
        const std::string failure = "underflow " + std::to_string(c.first_flags) + "/0";
        EXPECT_EQ(text_of(c.header), (outcome{u"", failure}));
        EXPECT_EQ(xml_of(c.header), (outcome{u"", failure}));
        // Two records with no bit set, 28 bytes for a unit. If all_flags were too small, this
        // payload would underflow. If it were too large, the surplus would be ignored as bytes
        // after the new record, and the check with one byte less would then fail to underflow.
        const bytes empty = cat({c.header, zeros(2 * c.all_flags)});
        EXPECT_EQ(text_of(empty), (outcome{u".", ""}));
        EXPECT_EQ(xml_of(empty), (outcome{u"", ""}));
        // One flag byte short of the new record.
        const bytes short_one(empty.begin(), empty.end() - 1);
        // rfind at position 0 tests for a prefix only, since the counts depend on the last group:
        // one flag byte there gives "underflow 1/0", two give "underflow 2/1".
        EXPECT_EQ(text_of(short_one).failure.rfind("underflow ", 0), 0u);
    }
}

// Small records, a few fields each: every value form, fields present in one or both records, set bits that
// name no field, bytes after the new record.
TEST(change_records, chosen_fields_in_text_and_xml) {
    // To read or write a payload, count the flag bytes: the RT3180 unit's groups have 1, 2, 1, 1,
    // 3, 1, 1 and 1. In "unit alarm status" the first 0x01 sets bit 0 of the first group, 0x00 is
    // its value (OK), and zeros(10) are the flags of the other seven groups; the new record
    // repeats this with the value 0x01 (Alarmed).
    struct {
        const char* name;
        // Numbers are little-endian and take their sign from the field: serial bytes 01 02 00 00
        // are 513, the temperature byte 0xFB is -5, and a tx power level of 97 FF is -105 tenths,
        // shown as -10.5dBm. Addresses are read the same way, so C0 A8 00 01 is 0x0100A8C0 and
        // shows as 16820416, not in dotted form.
        bytes payload;
        // A field is listed when its bit is set in either record, even with equal values, since
        // the renderer reports presence and does not compare: the tx alarm row expects "from OK to
        // OK". Bits beyond a group's last field give no row and take no byte, so the value that
        // follows them must still be read from the right place.
        std::vector<change> changes;
    } const cases[] = {
        {"unit, no field", cat({rt_unit, zeros(22)}), {}},
        {"modulator, no field", cat({rt_modulator, zeros(10)}), {}},
        {"demodulator, no field", cat({rt_demodulator, zeros(12)}), {}},
        {"device record by any non-zero first byte", cat({{0xFF, ':', 0x01}, zeros(10)}), {}},
        {"unit alarm status",
         cat({rt_unit, {0x01, 0x00}, zeros(10), {0x01, 0x01}, zeros(10)}),
         {{"Unit Alarm Status", "UnitStatus", "OK", "Alarmed"}}},
        {"serial number",
         cat({rt_unit, {0x04, 0x01, 0x02, 0x00, 0x00}, zeros(10), {0x04, 0xFF, 0xFF, 0xFF, 0xFF}, zeros(10)}),
         {{"Serial Number", "SerialNumber", "513", "4294967295"}}},
        {"temperatures",
         cat({rt_unit, {0x02, 0xFB}, zeros(10), {0x02, 0x80}, zeros(10), rt_unit}),
         {{"Temperature", "Temperature", "-5", "-128"}}},
        {"temperature bounds",
         cat({rt_unit, {0x02, 0x7F}, zeros(10), {0x02, 0x00}, zeros(10)}),
         {{"Temperature", "Temperature", "127", "0"}}},
        {"addresses and masks as one decimal",
         cat({rt_unit,
              {0x00},
              zeros(3),
              {0x03, 0xC0, 0xA8, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x00},
              zeros(6),
              {0x00},
              zeros(3),
              {0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
              zeros(6)}),
         {{"Unit IP Address", "RcIpAddress", "16820416", "0"},
          {"Unit Subnet Mask", "RcSubnetMask", "16777215", std::nullopt},
          {"Unit Default Gateway", "UnitGateway", std::nullopt, "1"}}},
        {"MAC address as one decimal",
         cat({rt_unit,
              {0x00},
              zeros(3),
              {0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0},
              zeros(6),
              {0x00},
              zeros(3),
              {0x08},
              bytes(8, 0xFF),
              zeros(6)}),
         {{"Unit Mac Address", "UnitMacAddress", "256", "18446744073709551615"}}},
        {"trap community never shown",
         cat({rt_unit,
              {0x00},
              zeros(3),
              {0x40},
              fixed("public", 20),
              zeros(6),
              {0x00},
              zeros(3),
              {0x40},
              fixed("public", 20),
              zeros(6)}),
         {{"Snmp Trap Community", "SnmpTrapCommunity", "********", "********"}}},
        {"labels and (invalid)",
         cat({rt_unit,
              {0x00},
              {0x04, 0x00, 0x03},
              {0x04, 0x05},
              {0x80, 0x00},
              zeros(6),
              {0x00},
              {0x04, 0x00, 0x04},
              {0x04, 0x07},
              {0x80, 0x02},
              zeros(6)}),
         {{"Option Card", "OptionCard", "(invalid)", "Network Processor"},
          {"Modem Data Interface", "ModemDataInterface", "(invalid)", "LVDS"},
          {"Snmp Trap Version", "SnmpTrapVersion", "(invalid)", "SNMP V2"}}},
        {"data-rate labels for both option fields; installed flags",
         cat({rt_unit,
              {0x00, 0x0A, 0x01, 0x04, 0x04, 0x02},
              zeros(8),
              {0x00, 0x0A, 0x01, 0x04, 0x04, 0x01},
              zeros(8)}),
         {{"FEC Card 2", "AdvFECDR", "Up to 155520kbps", "Up to 155520kbps"},
          {"Data Rate Option", "DataRateOption", "Up to 155520kbps", "Up to 155520kbps"},
          {"Async Option Installed", "async", "(invalid)", "Installed"}}},
        {"model number with trailing zero bytes and a version with trailing spaces",
         cat({rt_unit,
              {0x18},
              fixed("RT3180", 12),
              fixed("1.2 ", 9),
              zeros(10),
              {0x08},
              fixed("RT3180-L 2", 12),
              zeros(10)}),
         {{"Model Number", "ModelNumber", "RT3180", "RT3180-L 2"},
          {"Firmware Revision", "Version", "1.2 ", std::nullopt}}},
        {"fixed text filling its width",
         cat({rt_unit, {0x08}, fixed("ABCDEFGHIJKL", 12), zeros(10), {0x00}, zeros(10)}),
         {{"Model Number", "ModelNumber", "ABCDEFGHIJKL", std::nullopt}}},
        {"event log item only in the new record, escaped in XML",
         cat({rt_unit, zeros(11), zeros(8), {0x02}, fixed("Fan failed & <restart>", 22), zeros(2)}),
         {{"Event Log Item", "EventLogItem", std::nullopt, "Fan failed & <restart>", std::nullopt,
           "Fan failed &amp; &lt;restart&gt;"}}},
        {"control bytes in a fixed text",
         cat({rt_unit,
              zeros(9),
              {0x10},
              {'A', 0x01, '\t', 'B', 0x1F, 'C', '\r', 0x7F, 0x00, 'X', 0x00, 0x00, 0x00},
              {0x00},
              zeros(11)}),
         {{"Log Item, Date/Time Stamp", "LogDateTime",
           "A\x01\tB\x1F"
           "C\r\x7F",
           std::nullopt, "A?\tB?C\r\x7F"}}},
        {"log Eb/No and the two reinit pointers",
         cat({rt_unit,
              zeros(8),
              {0x08, 0x01},
              {0x0C, 0x0C, 0x00},
              {0x00},
              zeros(8),
              {0x08, 0x00},
              {0x28, 0xFF, 0x01},
              {0x00}}),
         {{"Re-Initialize Unread Pointer", "ReInitEvent", "Re-Initialize Unread Pointer", "No Action"},
          {"Log Item, Minimum EbNo", "LogMinEbNo", "12dB", std::nullopt},
          {"Log Item, Average EbNo", "LogAveEbNo", "0dB", "255dB"},
          {"Re-Initialize Unread Pointer", "ReInitStat", std::nullopt, "Re-Initialize Unread Pointer"}}},
        {"sample interval, test modes",
         cat({rt_unit, zeros(9), {0x02, 0x09}, {0x01, 0x02}, zeros(9), {0x02, 0x0A}, {0x02, 0x03}}),
         {{"Statistics Sample Interval", "SampleInterval", "90 minutes", "(invalid)"},
          {"Modem Test Mode", "TestCarrierMode", "Tx Alternating 1,0 Pattern", std::nullopt},
          {"Loopback Test Mode", "TestLoopbackMode", std::nullopt, "I/O Loopback #2"}}},
        {"unit bits that name no field read no byte",
         cat({rt_unit,
              {0xE0, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0xE0, 0xF0, 0x80, 0xFC},
              {0xE1, 0x01},
              zeros(10)}),
         {{"Unit Alarm Status", "UnitStatus", std::nullopt, "Alarmed"}}},
        {"tx frequency",
         cat({rt_modulator,
              {0x00, 0x00, 0x02, 0x80, 0x1D, 0x2C, 0x04, 0x00, 0x00},
              {0x00, 0x00, 0x02, 0xE0, 0x00, 0x43, 0x04, 0x00, 0x00}}),
         {{"Tx Frequency", "TxFrequency", "70MHz", "71.5MHz"}}},
        {"tx frequency units",
         cat({rt_modulator,
              {0x00, 0x00, 0x02, 0xE7, 0x03, 0x00, 0x00, 0x00, 0x00},
              {0x00, 0x00, 0x02, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00}}),
         {{"Tx Frequency", "TxFrequency", "999Hz", "1KHz"}}},
        {"tx frequency read unsigned",
         cat({rt_modulator,
              {0x00, 0x00, 0x02, 0x80, 0x3E, 0x6D, 0x56, 0x00, 0x00},
              {0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}),
         {{"Tx Frequency", "TxFrequency", "1.45GHz", "4.294967295GHz"}}},
        {"tx power levels",
         cat({rt_modulator,
              {0x00, 0x00, 0x04, 0x97, 0xFF, 0x00, 0x00},
              {0x00, 0x00, 0x04, 0x9C, 0xFF, 0x00, 0x00},
              rt_modulator}),
         {{"Tx Power Level", "TxPowerLevel", "-10.5dBm", "-10dBm"}}},
        {"tx power level tenths",
         cat({rt_modulator,
              {0x00, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00},
              {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}}),
         {{"Tx Power Level", "TxPowerLevel", "0.5dBm", "0dBm"}}},
        {"tx data rates",
         cat({rt_modulator,
              {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x40, 0x1F, 0x00},
              {0x00, 0x00, 0x00, 0x01, 0x00, 0x80, 0x25, 0x00, 0x00}}),
         {{"Tx Data Rate", "TxDatarate", "2.048Mbps", "9.6Kbps"}}},
        {"tx data rate bounds",
         cat({rt_modulator,
              {0x00, 0x00, 0x00, 0x01, 0x00, 0xE7, 0x03, 0x00, 0x00},
              {0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}),
         {{"Tx Data Rate", "TxDatarate", "999bps", "4.294967295Gbps"}}},
        {"modulator labels",
         cat({rt_modulator,
              {0x00, 0x00, 0x01, 0x03},
              {0x28, 0x08, 0x09, 0x02, 0x02},
              {0x00, 0x00, 0x01, 0x04},
              {0x28, 0x08, 0x05, 0x01, 0x04}}),
         {{"Tx Carrier State", "TxCarrierState", "OFF (h/w commad)", "(invalid)"},
          {"Tx FEC Rate", "TxFecRate", "(invalid)", "5/6 Rate"},
          {"Tx Clock Source", "TxClkSrc", "(invalid)", "Tx Terrestrial"},
          {"Tx Overhead Type", "TxOverheadType", "IDR", "AUPC"}}},
        {"modulator codes that have no row",
         cat({rt_modulator,
              {0x00, 0x00, 0x00},
              {0x02, 0x08, 0x05, 0x03},
              {0x00, 0x00, 0x00},
              {0x02, 0x08, 0x04, 0x03}}),
         {{"Tx Modulation", "TxModulation", "(invalid)", "16QAM"},
          {"Tx Overhead Type", "TxOverheadType", "(invalid)", "(invalid)"}}},
        {"modulator bits that name no field read no byte",
         cat({rt_modulator, {0xFC, 0x00, 0xF0, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x00, 0x40, 0x01}}),
         {{"Tx Reed-Solomon Interleaver Depth", "TxRSInterleaverDepth", std::nullopt, "8"}}},
        {"equal values still rendered",
         cat({rt_modulator, {0x01, 0x00}, zeros(4), {0x01, 0x00}, zeros(4)}),
         {{"Tx Alarm Status", "TxAlarmStatus", "OK", "OK"}}},
        {"frequency offsets",
         cat({rt_demodulator,
              {0x08, 0x24, 0xFA, 0xFF, 0xFF},
              zeros(5),
              {0x08, 0x19, 0xFC, 0xFF, 0xFF},
              zeros(5)}),
         {{"Rx Frequency Offset", "RxFreqOffset", "-1.5KHz", "-999Hz"}}},
        {"frequency offset bounds",
         cat({rt_demodulator,
              {0x08, 0xFF, 0xFF, 0xFF, 0x7F},
              zeros(5),
              {0x08, 0x00, 0x00, 0x00, 0x80},
              zeros(5)}),
         {{"Rx Frequency Offset", "RxFreqOffset", "2.147483647GHz", "-2.147483648GHz"}}},
        {"signal level and Eb/No",
         cat({rt_demodulator, {0x30, 0xD3, 0x4B}, zeros(5), {0x30, 0x80, 0xFF}, zeros(5)}),
         {{"Rx Signal Level", "RxSignalLevel", "-45dBm", "-128dBm"},
          {"Rx EbNo", "RxEbNo", "7.5dB", "25.5dB"}}},
        {"demodulator integers",
         cat({rt_demodulator, {0x06, 0xFF, 0xFF, 0x32}, zeros(5), {0x06, 0x00, 0x00, 0x00}, zeros(5)}),
         {{"Rx Estimated Bit-Error-Rate", "RxEstBER", "65535", "0"},
          {"Rx Buffer Fill State", "RxBufFillState", "50", "0"}}},
        {"sweep, alarm point, reacquisition",
         cat({rt_demodulator,
              {0x00, 0x00, 0x00, 0x1C, 0x30, 0x75, 0x00, 0x00, 0x01, 0x1E, 0x00, 0x00, 0x00},
              {0x00, 0x00, 0x00, 0x1D, 0x40, 0x42, 0x0F, 0x00, 0x40, 0x42, 0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x00,
               0x00}}),
         {{"Rx Frequency", "RxFrequency", std::nullopt, "1MHz"},
          {"Rx Demod Acquisition Sweep Width", "RxSweepRange", "30KHz", "1MHz"},
          {"Rx EbNo Alarm Point", "RxEbNoAlarm", "0.1dB", "0dB"},
          {"Rx Reacquisition Time", "RxReAcqTime", "30s", "-1s"}}},
        {"power > 20 dBm only in the new record",
         cat({rt_demodulator, zeros(6), {0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00}}),
         {{"Power > 20 dBm", "PowerGT20dBm", std::nullopt, "Alarmed"}}},
        {"demodulator labels",
         cat({rt_demodulator,
              {0x40, 0x02},
              zeros(3),
              {0x01, 0x00, 0x03},
              {0x40, 0x01},
              zeros(3),
              {0x01, 0x00, 0x04}}),
         {{"Rx Data Fault", "RxDataFault", "AIS", "DATA"},
          {"Rx Overhead Type", "RxModeFraming", "(invalid)", "AUPC"}}},
        {"demodulator bits that name no field read no byte",
         cat({rt_demodulator,
              {0x80, 0x00, 0x80, 0xE0, 0x00, 0xE0},
              {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x06}}),
         {{"Rx Descrambler", "RxDescrambler", std::nullopt, "Turbo"}}},
        {"changes in record order across groups",
         cat({rt_unit,
              {0x01, 0x00},
              {0x01, 0x00, 0x01},
              {0x00},
              {0x01, 0x01, 0x00, 0x00, 0x00},
              {0x01, 0x00, 0x00, 0x00},
              {0x00},
              {0x00},
              {0x00},
              {0x01, 0x01},
              {0x00, 0x00},
              {0x00},
              {0x01, 0x01, 0x00, 0x00, 0x00},
              {0x01, 0x00, 0x00, 0x00},
              {0x00},
              {0x00},
              {0x02, 0x01}}),
         {{"Unit Alarm Status", "UnitStatus", "OK", "Alarmed"},
          {"FEC Card 1", "AdvFEC", "TPC", std::nullopt},
          {"Unit IP Address", "RcIpAddress", "1", "1"},
          {"+5.0V Power", "Power5V", "OK", "OK"},
          {"Loopback Test Mode", "TestLoopbackMode", std::nullopt, "IF Loopback"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rates and frequencies are scaled by thousands and lose trailing zeros: 999 stays 999Hz,
        // 1000 becomes 1KHz, 71500000 becomes 71.5MHz. Tenths follow the same rule, so -100 shows
        // as -10dBm. A code without a label becomes "(invalid)" and does not stop the rendering.
        EXPECT_EQ(text_of(c.payload), (outcome{sentence(c.changes), ""}));
        // The trap community must be hidden here as well as in the text: both records hold
        // "public" and both values show as eight asterisks. Its 20 bytes are still read, or the
        // fields after it would be taken from the wrong place.
        EXPECT_EQ(xml_of(c.payload), (outcome{elements(c.changes), ""}));
    }
}

namespace {

// A record with every field present, written field by field: the flag bytes of each group, then each
// field's bytes with the text it shows (and its XML form where that differs).
struct field_case {
    const char* label;
    const char* id;
    // The field's bytes as they lie in the record. Their number is the field's width, from which
    // full(), the cut test and offset_of() work out positions, so a value of the wrong width
    // shifts everything behind it.
    bytes value;
    const char* text;
    const char* xml = nullptr;
};
struct group_case {
    // Has one bit set for each entry of fields, filled from bit 0 of the first byte: {0xFF, 0x1F}
    // stands for 8 + 5 = 13 fields. The bytes are not derived from the list, so a field added
    // there needs its bit here; without it the reader would take the new field's bytes for the
    // next group's flags.
    bytes flags;
    // In bit order, which is also the order of the values in the record and of the changes in the
    // output.
    std::vector<field_case> fields;
};
struct full_kind {
    const char* name;
    // Kept apart from the groups, so that a test can put the same records behind another header.
    bytes header;
    std::vector<group_case> groups;

    // Writes each group's flags directly before that group's values, not all flags first, because
    // the reader learns from one group's flags how many bytes lie before the next group. For
    // rt_modulator_full this gives 5 flag bytes and 36 value bytes.
    bytes full() const {
        bytes b;
        for (const group_case& g : groups) {
            b.insert(b.end(), g.flags.begin(), g.flags.end());
            for (const field_case& f : g.fields)
                b.insert(b.end(), f.value.begin(), f.value.end());
        }
        return b;
    }
    // The same groups with no bit set, so only their flag bytes remain: 5 for rt_modulator_full.
    // Paired with a full record it makes the fields appear on one side only.
    bytes empty() const {
        bytes b;
        for (const group_case& g : groups)
            b.resize(b.size() + g.flags.size(), 0);
        return b;
    }
    // The rows that a payload must give when the full record stands as old, as new or as both.
    // With both arguments false the rows would have names but no values, which matches no payload,
    // since a field in neither record gives no row at all.
    std::vector<change> changes(bool in_old, bool in_new) const {
        std::vector<change> all;
        for (const group_case& g : groups)
            for (const field_case& f : g.fields) {
                // The views in the returned rows point at the tables' string literals and not into
                // this object, so they stay valid after a temporary kind is gone.
                const std::string_view xml = f.xml ? f.xml : f.text;
                all.push_back({f.label, f.id, in_old ? std::optional(std::string_view(f.text)) : std::nullopt,
                               in_new ? std::optional(std::string_view(f.text)) : std::nullopt,
                               in_old ? std::optional(xml) : std::nullopt,
                               in_new ? std::optional(xml) : std::nullopt});
            }
        return all;
    }
};

// Least significant byte first, written with shifts so that the result does not depend on the
// host's byte order. Callers cast a signed value to unsigned: -2500 is 0xFFFFF63C and gives 3C F6
// FF FF.
bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Four groups with 2, 8, 4 and 15 fields. They are one byte wide except the frequency and the data
// rate (4 bytes) and the power level (2), so flags of 1 + 1 + 1 + 2 and values of 2 + 8 + 8 + 18
// bytes make up the 41 that the size test expects. The alarm value 2 has no label: it must show as
// "(invalid)" without disturbing the fields after it.
const full_kind rt_modulator_full{
    "RT3180 modulator",
    rt_modulator,
    {
        {{0x03},
         {{"Tx Alarm Status", "TxAlarmStatus", {1}, "Alarmed"},
          {"Tx Data Fault", "TxDataFault", {2}, "AIS"}}},
        {{0xFF},
         {{"Tx Symbol Clock Unlock", "SymbolClockNotLocked", {0}, "OK"},
          {"Tx RF Synthesizer Unlock", "RFSynNotLocked", {1}, "Alarmed"},
          {"Tx No IQ Activity", "NoIQActivity", {0}, "OK"},
          {"Tx Nyquist Filter Clipping", "NyquistFilterClipping", {1}, "Alarmed"},
          {"Tx Clock PLL Not Locked", "IntfClockPLLNotLocked", {0}, "OK"},
          {"Tx Intf Terrestrial Clock", "IntfTeresClockNoActivity", {1}, "Alarmed"},
          {"Tx Intf SCT PLL Unlock", "IntfSCTPLLNotLocked", {2}, "(invalid)"},
          {"Tx Intf No Data Activity", "IntfNoDataActivity", {1}, "Alarmed"}}},
        {{0x0F},
         {{"Tx Carrier State", "TxCarrierState", {2}, "RTS"},
          {"Tx Frequency", "TxFrequency", {0x80, 0x1D, 0x2C, 0x04}, "70MHz"},
          {"Tx Power Level", "TxPowerLevel", {0x97, 0xFF}, "-10.5dBm"},
          {"Tx Spectrum Invert", "TxSpcInv", {1}, "Inverted"}}},
        {{0xFF, 0x7F},
         {{"Tx Data Rate", "TxDatarate", {0x00, 0x40, 0x1F, 0x00}, "2.048Mbps"},
          {"Tx Modulation", "TxModulation", {4}, "16QAM"},
          {"Tx FEC Type", "TxFecType", {2}, "Turbo"},
          {"Tx FEC Rate", "TxFecRate", {4}, "2/3 Rate"},
          {"Tx Scrambler", "TxScrambler", {3}, "Modified V.35"},
          {"Tx Clock Source", "TxClkSrc", {1}, "Tx Terrestrial"},
          {"Tx Data Invert", "TxDataInvert", {0}, "Normal"},
          {"Tx Clock Invert", "TxClockInvert", {1}, "Inverted"},
          {"Tx Differential Encoding", "TxDiffEnc", {1}, "On"},
          {"Tx SCT Clock Reference", "TxSCTReference", {2}, "Rx-Satellite Clock"},
          {"Tx BPSK Data Ordering", "TxBPSKDataOrder", {1}, "Inverted"},
          {"Tx Overhead Type", "TxOverheadType", {4}, "AUPC"},
          {"Tx Reed-Solomon Encoding", "TxRSEncoding", {0}, "Off"},
          {"Tx Reed-Solomon Code Word", "TxRSCodeWord", {5}, "RS(220,200,10)"},
          {"Tx Reed-Solomon Interleaver Depth", "TxRSInterleaverDepth", {2}, "16"}}},
    }};

// Two-byte flags run on from one byte to the next: in the alarm group 0xFF covers the first eight
// fields and 0x7F the seven after them. Signs differ from field to field: the frequency offset and
// the reacquisition time are signed, so FF FF shows as -1s, while the error rate 39 30 is read
// unsigned as 12345.
const full_kind rt_demodulator_full{
    "RT3180 demodulator",
    rt_demodulator,
    {
        {{0x7F},
         {{"Rx Alarm Status", "RxAlarmStatus", {0}, "OK"},
          {"Rx Estimated Bit-Error-Rate", "RxEstBER", {0x39, 0x30}, "12345"},
          {"Rx Buffer Fill State", "RxBufFillState", {50}, "50"},
          {"Rx Frequency Offset", "RxFreqOffset", {0x24, 0xFA, 0xFF, 0xFF}, "-1.5KHz"},
          {"Rx Signal Level", "RxSignalLevel", {0xD3}, "-45dBm"},
          {"Rx EbNo", "RxEbNo", {75}, "7.5dB"},
          {"Rx Data Fault", "RxDataFault", {1}, "DATA"}}},
        {{0xFF, 0x7F},
         {{"Rx IF Unlock Alarm", "IFUnlock", {1}, "Alarmed"},
          {"Rx Data Decoder Unlock Alarm", "DataDecoderUnlock", {0}, "OK"},
          {"Rx Synthesizer Unlock Alarm", "RFSynthUnlock", {1}, "Alarmed"},
          {"Rx No IQ Activity Alarm", "IQNoActivity", {0}, "OK"},
          {"Rx Interface Demux Unlock Alarm", "IntfDemuxUnlock", {1}, "Alarmed"},
          {"Rx Interface Buffer Fault", "IntfBufferFault", {0}, "OK"},
          {"Rx Interface Buffer About To Slip Alarm", "IntfBufferPreSlip", {1}, "Alarmed"},
          {"Rx Buffer Overflow Alarm", "IntfBuffOverFlow", {0}, "OK"},
          {"Rx Buffer Underflow Alarm", "IntfBufferUnderflow", {1}, "Alarmed"},
          {"Rx Interface Buffer PLL Unlock Alarm", "IntfBufferClkPLLUnlock", {0}, "OK"},
          {"Rx Interface Buf Clk Ref Activity Alarm", "IntfBufferClkRefNoAct", {1}, "Alarmed"},
          {"Rx Interface Data AIS Alarm", "IntfDataAIS", {0}, "OK"},
          {"Rx EbNo Threshold Alarm", "IntfEbNoAlm", {1}, "Alarmed"},
          {"Power > 40 dBc", "PowerGT40dBc", {0}, "OK"},
          {"Power > 20 dBm", "PowerGT20dBm", {3}, "(invalid)"}}},
        {{0x1F},
         {{"Rx Frequency", "RxFrequency", {0x40, 0x42, 0x0F, 0x00}, "1MHz"},
          {"Rx Spectrum Invert", "RxSpcInv", {0}, "Normal"},
          {"Rx Demod Acquisition Sweep Width", "RxSweepRange", {0x30, 0x75, 0x00, 0x00}, "30KHz"},
          {"Rx EbNo Alarm Point", "RxEbNoAlarm", {1}, "0.1dB"},
          {"Rx Reacquisition Time", "RxReAcqTime", {0xFF, 0xFF}, "-1s"}}},
        {{0xFF, 0x1F},
         {{"Rx Overhead Type", "RxModeFraming", {1}, "IBS"},
          {"Rx Data Rate", "RxDatarate", {0x80, 0x25, 0x00, 0x00}, "9.6Kbps"},
          {"Rx Modulation", "RxModulation", {1}, "QPSK"},
          {"Rx FEC Type", "RxFecType", {1}, "Viterbi"},
          {"Rx FEC Rate", "RxFecRate", {8}, "17/18 Rate"},
          {"Rx Reed-Solomon Decoding", "RxRSDecoding", {1}, "On"},
          {"Rx Reed-Solomon Code Word", "RxRSCodeWord", {0}, "RS(225,205,10)"},
          {"Rx Reed-Solomon Interleaver Depth", "RxRSInterleaverDepth", {1}, "8"},
          {"Rx Descrambler", "RxDescrambler", {6}, "Turbo"},
          {"Rx Differential Encoding", "RxDiffEnc", {0}, "Off"},
          {"Rx Clock Invert", "RxClockInvert", {0}, "Normal"},
          {"Rx Data Invert", "RxDataInvert", {1}, "Inverted"},
          {"Rx BPSK Data Ordering", "RxBPSKDataOrder", {0}, "Normal"}}},
    }};

// Texts lie in fixed widths and end at the first zero byte or at the full width. Trailing spaces
// belong to the value, so "V1.02 B7 " fills its nine bytes and keeps the last one. The MAC address
// is eight bytes read as one unsigned number: 00 01 and six zeros are 256. The two reinit pointers
// share one label in different groups, so only their ids tell them apart.
const full_kind rt_unit_full{
    "RT3180 unit",
    rt_unit,
    {
        {{0x1F},
         {{"Unit Alarm Status", "UnitStatus", {1}, "Alarmed"},
          {"Temperature", "Temperature", {25}, "25"},
          {"Serial Number", "SerialNumber", {0x01, 0x02, 0x00, 0x00}, "513"},
          {"Model Number", "ModelNumber", fixed("RT3180-L", 12), "RT3180-L"},
          {"Firmware Revision", "Version", fixed("V1.02 B7 ", 9), "V1.02 B7 "}}},
        {{0xFF, 0xFF},
         {{"FEC Card 1", "AdvFEC", {2}, "TPC + DVB-S2"},
          {"FEC Card 2", "AdvFECDR", {0}, "base 5000kbps"},
          {"Option Card", "OptionCard", {5}, "LVDS"},
          {"Data Rate Option", "DataRateOption", {3}, "Up to 51840kbps"},
          {"High Order Modulation", "HighOrderModulation", {3}, "8PSK/16QAM and 16APSK/32APSK"},
          {"Reed-Solomon Codec Option", "RSInst", {1}, "Installed"},
          {"Asymmetrical Loop Timing", "Transec", {0}, "Not Installed"},
          {"AUPC Option Installed", "AUPCInstalled", {1}, "Installed"},
          {"Async Option Installed", "async", {0}, "Not Installed"},
          {"Duo Option Installed", "Duo", {1}, "Installed"},
          {"DEMC Option Installed", "SeqEncodeDecode", {0}, "Not Installed"},
          {"QoS Option Installed", "qos", {1}, "Installed"},
          {"Header Compression Option Installed", "hdrcompress", {0}, "Not Installed"},
          {"Payload Compression Option Installed", "payloadcompress", {1}, "Installed"},
          {"mgmtsec Option Installed", "mgmtsec", {2}, "(invalid)"},
          {"TWcomp Option Installed", "TWcomp", {1}, "Installed"}}},
        {{0x3F},
         {{"Modem Operating Mode", "ModemMode", {5}, "TURBO"},
          {"Modem RF Band", "ModemRFBand", {1}, "L-Band (950MHz - 2000MHz)"},
          {"Modem Data Interface", "ModemDataInterface", {2}, "G.703 (Unbalanced)"},
          {"Modem Reference Clock", "ModemReferenceClock", {3}, "External 10 MHz"},
          {"Mask EbNo Alarm", "MaskEbNoAlarm", {1}, "Masked"},
          {"Mask Unlock Alarm", "MaskUnlockAlarm", {0}, "Unmasked"}}},
        {{0xFF},
         {{"Unit IP Address", "RcIpAddress", {0xC0, 0xA8, 0x00, 0x01}, "16820416"},
          {"Unit Subnet Mask", "RcSubnetMask", {0xFF, 0xFF, 0xFF, 0x00}, "16777215"},
          {"Unit Default Gateway", "UnitGateway", {0x00, 0x00, 0x00, 0x00}, "0"},
          {"Unit Mac Address", "UnitMacAddress", {0x00, 0x01, 0, 0, 0, 0, 0, 0}, "256"},
          {"SNMP Trap Destination 1", "SnmpTrapDest1", le32(3232235777u), "3232235777"},
          {"SNMP Trap Destination 2", "SnmpTrapDest2", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
          {"Snmp Trap Community", "SnmpTrapCommunity", fixed("private", 20), "********"},
          {"Snmp Trap Version", "SnmpTrapVersion", {1}, "SNMP V1"}}},
        {{0xFF, 0xFF, 0x1F},
         {{"+5.0V Power", "Power5V", {1}, "Alarmed"},
          {"+3.3V Power", "Power33V", {0}, "OK"},
          {"+2.5V Power", "Power25V", {0}, "OK"},
          {"+1.5V Power", "Power15V", {0}, "OK"},
          {"+12.0V Power", "Power12V", {0}, "OK"},
          {"-12.0V Power", "PowerMinus12V", {0}, "OK"},
          {"+18.0 Power", "Power18V", {0}, "OK"},
          {"Cooling Fan", "CoolingFan", {1}, "Alarmed"},
          {"External Reference", "ExtRefActivity", {0}, "OK"},
          {"192MHz Clock Unlocked", "ClockNotLocked192Mhz", {0}, "OK"},
          {"10MHz Clock Unlock", "ClockNotLocked10MHz", {0}, "OK"},
          {"MnC FPGA Not Loaded", "MnCFPGANotLoaded", {0}, "OK"},
          {"Mod FPGA Not Loaded", "ModFPGANotLoaded", {0}, "OK"},
          {"Demod FPGA Not Loaded", "DemodFPGANotLoaded", {0}, "OK"},
          {"Decoder FPGA Not Loaded", "DecoderFPGANotLoaded", {0}, "OK"},
          {"Tx Intf FPGA Not Loaded", "TxIntfFPGANotLoaded", {0}, "OK"},
          {"Rx Intf FPGA Not Loaded", "RxIntfFPGANotLoaded", {0}, "OK"},
          {"FEC1 FPGA Not Loaded", "FEC1FPGANotLoaded", {0}, "OK"},
          {"FEC2 FPGA Not Loaded", "FEC2FPGANotLoaded", {0}, "OK"},
          {"Option Card FPGA Not Loaded", "OPCFPGANotLoaded", {2}, "(invalid)"},
          {"FPGA DCMs Not Loaded", "FPGADCMNotLocked", {1}, "Alarmed"}}},
        {{0x0F},
         {{"Unread Events Flag", "UnreadEvent", {1}, "Unread Items Exist"},
          {"Event Log Item", "EventLogItem", fixed("Fan failed & <restart>", 22), "Fan failed & <restart>",
           "Fan failed &amp; &lt;restart&gt;"},
          {"Clear Events Log", "ClrEventLog", {1}, "Clear Log"},
          {"Re-Initialize Unread Pointer", "ReInitEvent", {0}, "No Action"}}},
        {{0x7F},
         {{"Unread Statistics Flag", "UnreadStat", {0}, "None"},
          {"Statistics Sample Interval", "SampleInterval", {3}, "30 minutes"},
          {"Log Item, Minimum EbNo", "LogMinEbNo", {12}, "12dB"},
          {"Log Item, Average EbNo", "LogAveEbNo", {0}, "0dB"},
          {"Log Item, Date/Time Stamp", "LogDateTime", fixed("201220 063000", 13), "201220 063000"},
          {"Re-Initialize Unread Pointer", "ReInitStat", {1}, "Re-Initialize Unread Pointer"},
          {"Clear All Stored Statistics", "ClrStatLog", {0}, "No Action"}}},
        {{0x03},
         {{"Modem Test Mode", "TestCarrierMode", {1}, "Tx CW"},
          {"Loopback Test Mode", "TestLoopbackMode", {2}, "I/O Loopback #1"}}},
    }};

bytes le64(std::uint64_t v) {
    return cat({le32(static_cast<std::uint32_t>(v)), le32(static_cast<std::uint32_t>(v >> 32))});
}
// Used for signed fields too: -95 is passed as 0xFFA1 and written A1 FF.
bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Widths and scales are those of this kind and not of the RT3180: the event text has 16 bytes here
// and 22 there. The unit type field holds the character '7' but is rendered as a number, 55. The
// logged Eb/No counts whole decibels, so 250 shows as 250dB, whereas the demodulators' Eb/No
// counts tenths.
const full_kind qx_unit_full{
    "QX404L unit",
    {0x00, '7'},
    {
        {{0xFF, 0x03},
         {{"Unit Model Number", "ModelNumber", fixed("QX404L", 12), "QX404L"},
          {"Unit Serial Number", "SerialNumber", le32(513), "513"},
          {"Unit Software Version Number", "Version", fixed("2.1.07   ", 9), "2.1.07   "},
          {"Unit Circuit ID", "CircuitID", fixed("Link A&B <north>", 25), "Link A&B <north>",
           "Link A&amp;B &lt;north&gt;"},
          {"Unit Alarm Status", "UnitStatus", {0}, "OK"},
          {"Unit Temperature", "UnitTemp", {0xFB}, "-5"},
          {"Reference 2E7 option Installed", "Ref2E7Opt", {1}, "Installed"},
          {"Reference 2E8 option Installed", "Ref2E8Opt", {0}, "Not Installed"},
          {"Ext Reference Alarm Status", "XrefStatus", {1}, "Alarmed"},
          {"Unit Type", "UnitType", {'7'}, "55"}}},
        {{0xFF, 0x03},
         {{"+5V Alarm", "P5Alm", {0}, "OK"},
          {"+12V Alarm", "P12Alm", {1}, "Alarmed"},
          {"-5V Alarm", "N5Alm", {0}, "OK"},
          {"+23V Alarm", "P23Alm", {0}, "OK"},
          {"-12V Alarm", "N12Alm", {0}, "OK"},
          {"Tx Synthesizer Alarm", "TxSynth", {0}, "OK"},
          {"Rx 1st LO synth Alarm", "Rx1stLOSynth", {0}, "OK"},
          {"Rx 2nd LO synth Alarm", "Rx2ndLOSynth", {0}, "OK"},
          {"Ext Ref PLL Alarm", "RefPLL", {1}, "Alarmed"},
          {"EEPROM Checksum Alarm", "EEcksum", {2}, "(invalid)"}}},
        {{0x03},
         {{"Configuration Store Location", "StoreLocation", {9}, "Config 9"},
          {"Configuration Load Location", "LoadLocation", {10}, "(invalid)"}}},
        {{0x03},
         {{"Unread Events Flag", "UnreadEvent", {1}, "Unread Items Exist"},
          {"Event Log Item", "EventLogItem", fixed("Fan OK", 16), "Fan OK"}}},
        {{0x7F},
         {{"Unread Statistics Flag", "UnreadStat", {0}, "None"},
          {"Statistics Sample Interval", "SampleInterval", {9}, "90 minutes"},
          {"Log Item, Minimum EbNo", "LogMinEbNo", {250}, "250dB"},
          {"Log Item, Average EbNo", "LogAveEbNo", {12}, "12dB"},
          {"Log Item, Max Tx Power Level Increase", "LogMaxPLI", {0}, "0"},
          {"Log Item, Ave Tx Power Level Increase", "LogAvePLI", {255}, "255"},
          {"Log Item, Date/Time Stamp", "LogDateTime", fixed("201220 063000", 13), "201220 063000"}}},
        {{0x03},
         {{"Ext Ref Frequency", "XrefFrequency", {4}, "10.0MHz"},
          {"Ext Ref Alarm Mask", "XrefAlarmMask", {1}, "Masked"}}},
        {{0x07},
         {{"Unit IP Address", "IpAddress", {0xC0, 0xA8, 0x00, 0x01}, "16820416"},
          {"Unit IP Mask", "IpMask", {0xFF, 0xFF, 0xFF, 0x00}, "16777215"},
          {"Unit Ethernet MAC Address", "MacAddress", bytes(8, 0xFF), "18446744073709551615"}}},
    }};

// Here the signal level counts tenths, so 0xD3 (-45) shows as -4.5dBm; the RT3180 and QX410
// demodulators show the same byte as -45dBm. The LNB current limits are unsigned, FF FF being
// 65535mA, but the LO frequency beside them is signed: F0 D8 is 0xD8F0 and shows as -10000MHz.
const full_kind qx_demodulator_full{
    "QX404L L-band demodulator",
    {0x01, '7', 207},
    {
        {{0x7F},
         {{"Rx Alarm Status", "RxStatus", {1}, "Alarmed"},
          {"Demodulator Lock State", "DemLck", {1}, "Locked"},
          {"Rx EbNo", "RxEbNo", {75}, "7.5dB"},
          {"Rx Estimated Bit-Error-Rate", "EstBER", {0x10, 0x27}, "10000"},
          {"Rx Frequency Offset", "RxFreqOffset", le32(static_cast<std::uint32_t>(-2500)), "-2.5KHz"},
          {"Buffer Fill State", "BufFillState", {0}, "0"},
          {"LNB Alarm Status", "LnbStatus", {0}, "OK"}}},
        {{0x7F},
         {{"Rx AGC Alarm", "AGC", {1}, "Alarmed"},
          {"Rx Buffer Underflow Alarm", "BufUnder", {0}, "OK"},
          {"Rx Buffer Overflow Alarm", "BufOver", {0}, "OK"},
          {"Rx EbNo Alarm", "EbNoAlm", {1}, "Alarmed"},
          {"Rx Demod Lock Alarm", "DemodLock", {0}, "OK"},
          {"LNB Current Alarm", "LnbCurrent", {0}, "OK"},
          {"LNB Voltage Alarm", "LnbVoltage", {2}, "(invalid)"}}},
        {{0x0F},
         {{"Rx AGC Alarm Mask", "AgcMsk", {0}, "Unmasked"},
          {"Rx EbNo Alarm Mask", "EbMsk", {1}, "Masked"},
          {"LNB Alarm Mask", "LnbMsk", {0}, "Unmasked"},
          {"Rx Unlock Alarm Mask", "DmdMsk", {1}, "Masked"}}},
        {{0x1F},
         {{"Rx Frequency", "RxFrequency", le64(950000000), "950MHz"},
          {"Rx Spectral Inversion", "RxSpcInv", {1}, "Inverted"},
          {"Rx Sweep Range", "RxSweepRange", {0xFF, 0xFF, 0xFF, 0xFF}, "4.294967295GHz"},
          {"Rx EbNo Alarm Point", "RxEbNoAlarm", {5}, "0.5dB"},
          {"Rx Signal Level", "RxSignalLevel", {0xD3}, "-4.5dBm"}}},
        {{0x3F},
         {{"Rx Data Rate", "RxDatarate", le32(64000), "64Kbps"},
          {"Rx Modulation", "RxModulation", {5}, "8-QAM"},
          {"Rx FEC Type", "RxFecType", {2}, "Viterbi+RS"},
          {"Rx FEC Rate", "RxFecRate", {6}, "0.95 Rate"},
          {"Rx Scrambler", "RxScram", {2}, "On, IESS-315 (Turbo Only)"},
          {"Rx Data Invert", "RxDataInvert", {0}, "Normal"}}},
        {{0x1F},
         {{"LNB Power Control", "LnbPowerControl", {2}, "18Vdc"},
          {"LNB Reference Enable", "LnbRefEnable", {1}, "Enable"},
          {"LNB High Current Limit", "LnbCurrentLimitHigh", le16(500), "500mA"},
          {"LNB Low Current Limit", "LnbCurrentLimitLow", {0xFF, 0xFF}, "65535mA"},
          {"LNB LO Frequency", "LnbFreqLO", {0xF0, 0xD8}, "-10000MHz"}}},
    }};

// Ten groups with 61 fields in 163 bytes. The first group needs three flag bytes for its 19 fields
// (8 + 8 + 3, hence 0x07 in the last byte), while the test mode has a group to itself. The Zenda
// address 34 12 is the little-endian 0x1234 and shows as 4660.
const full_kind qx410l_unit_full{
    "QX410L unit",
    {0x00, '4'},
    {
        {{0xFF, 0xFF, 0x07},
         {{"Unit Model Number", "ModelNumber", fixed("QX410L", 12), "QX410L"},
          {"Turbo Installed", "TurInst", {1}, "Installed"},
          {"Reed-Solomon Installed", "RSInst", {0}, "Not Installed"},
          {"Unit Serial Number", "SerialNumber", le32(513), "513"},
          {"Unit Software Version Number", "Version", fixed("3.2.01 ", 9), "3.2.01 "},
          {"Unit Circuit ID", "CircuitID", fixed("Link A&B <north>", 25), "Link A&B <north>",
           "Link A&amp;B &lt;north&gt;"},
          {"Unit Alarm Status", "UnitStatus", {1}, "Alarmed"},
          {"Unit Test Status", "UnitTest", {1}, "Test Active"},
          {"Unit Temperature", "UnitTemp", {0xFB}, "-5"},
          {"Unit Redundancy Mode", "Redundancy", {1}, "In Redundant Configuration"},
          {"Unit Online State", "Online", {0}, "Offline"},
          {"Reference 2E7 option Installed", "Ref2E7Opt", {1}, "Installed"},
          {"Reference 2E8 option Installed", "Ref2E8Opt", {0}, "Not Installed"},
          {"PS 150W option Installed", "Ps150Wopt", {1}, "Installed"},
          {"PS 100W option Installed", "Ps100Wopt", {2}, "(invalid)"},
          {"Qam8 or 8PSK Installed", "Qam8Psk", {1}, "Installed"},
          {"Qam16 Installed", "Qam16", {0}, "Not Installed"},
          {"LDPC Installed", "LDPCInst", {1}, "Installed"},
          {"Ext Reference Alarm Status", "XrefStatus", {0}, "OK"}}},
        {{0xFF, 0x03},
         {{"+5V Alarm", "P5Alm", {0}, "OK"},
          {"+12V Alarm", "P12Alm", {1}, "Alarmed"},
          {"-5V Alarm", "N5Alm", {0}, "OK"},
          {"+23V Alarm", "P23Alm", {0}, "OK"},
          {"-12V Alarm", "N12Alm", {0}, "OK"},
          {"Tx Synthesizer Alarm", "TxSynth", {1}, "Alarmed"},
          {"Rx 1st LO synth Alarm", "Rx1stLOSynth", {0}, "OK"},
          {"Rx 2nd LO synth Alarm", "Rx2ndLOSynth", {0}, "OK"},
          {"Ext Ref PLL Alarm", "RefPLL", {0}, "OK"},
          {"EEPROM Checksum Alarm", "EEcksum", {2}, "(invalid)"}}},
        {{0x1F},
         {{"Terrestrial Interface", "TerrInterface", {9}, "IP Interface"},
          {"Framing Mode", "Framing", {2}, "Framing1 ON, Zenda ON"},
          {"Zenda Mode", "ZendaMode", {1}, "Slave Mode"},
          {"Zenda Address", "ZendaAddress", {0x34, 0x12}, "4660"},
          {"T1 Line Build Out", "T1Line", {4}, "533-655 feet"}}},
        {{0x3F},
         {{"Front Panel Enable", "FPen", {1}, "Enable"},
          {"Unit Local/Remote Mode", "UnitControl", {1}, "Remote Mode"},
          {"Unit RC Address", "RcAddress", {0xFF, 0xFF}, "65535"},
          {"Unit RC Interface", "RcPort", {1}, "RS-485"},
          {"Unit RC Baudrate", "RcBaudrate", {5}, "57600"},
          {"Unit RC Format", "RcFormat", {2}, "7-O-2"}}},
        {{0x01}, {{"Unit Test Mode", "TestMode", {6}, "I/O Loopback"}}},
        {{0x03},
         {{"Configuration Store Location", "StoreLocation", {9}, "Config 9"},
          {"Configuration Load Location", "LoadLocation", {10}, "(invalid)"}}},
        {{0x0F},
         {{"Unread Events Flag", "UnreadEvent", {1}, "Unread Items Exist"},
          {"Event Log Item", "EventLogItem", fixed("Fan failed", 16), "Fan failed"},
          {"Clear Events Log", "ClrEventLog", {1}, "Clear Log"},
          {"Re-Initialize Unread Pointer", "ReInitEvent", {1}, "Re-Initialize Unread Pointer"}}},
        {{0xFF, 0x01},
         {{"Unread Statistics Flag", "UnreadStat", {0}, "None"},
          {"Statistics Sample Interval", "SampleInterval", {9}, "90 minutes"},
          {"Log Item, Minimum EbNo", "LogMinEbNo", {12}, "12dB"},
          {"Log Item, Average EbNo", "LogAveEbNo", {250}, "250dB"},
          {"Log Item, Max Tx Power Level Increase", "LogMaxPLI", {255}, "255"},
          {"Log Item, Ave Tx Power Level Increase", "LogAvePLI", {0}, "0"},
          {"Log Item, Date/Time Stamp", "LogDateTime", fixed("201220 063000", 13), "201220 063000"},
          {"Clear Statistics Log", "ClrStatLog", {0}, "No Action"},
          {"Re-Initialize Unread Pointer", "ReInitStat", {0}, "No Action"}}},
        {{0x03},
         {{"Ext Ref Frequency", "XrefFrequency", {5}, "20.0MHz"},
          {"Ext Ref Alarm Mask", "XrefAlarmMask", {0}, "Unmasked"}}},
        {{0x07},
         {{"Unit IP Address", "IpAddress", {0xC0, 0xA8, 0x00, 0x01}, "16820416"},
          {"Unit IP Mask", "IpMask", {0xFF, 0xFF, 0xFF, 0x00}, "16777215"},
          {"Unit Ethernet MAC Address", "MacAddress", bytes(8, 0xFF), "18446744073709551615"}}},
    }};

// The QX410I unit record shows the same fields, labels and values.
full_kind with_header(const full_kind& kind, const char* name, bytes header) {
    // A full copy, groups included, so the source keeps its own header. Only the pointer to name
    // is stored, so the name has to outlive the copy; the callers pass literals.
    full_kind other = kind;
    other.name = name;
    other.header = std::move(header);
    return other;
}
// Must stay below qx410l_unit_full: objects at namespace scope are initialised from top to bottom
// within a source, and copied any earlier it would still be without its groups.
const full_kind qx410i_unit_full = with_header(qx410l_unit_full, "QX410I unit", {0x00, '5'});

// Neighbouring decibel fields differ in sign: the reported remote Eb/No is unsigned, 255 being
// 25.5dB, and the AUPC target is signed, 0xFB being -0.5dB. The last group, 15 BUC fields under
// two flag bytes, is the one that the QX410I modulator lacks.
const full_kind qx410l_modulator_full{
    "QX410L modulator",
    {0x01, '4', 202},
    {
        {{0x1F},
         {{"Tx Alarm Status", "TxStatus", {0}, "OK"},
          {"Tx Carrier Status", "CarrState", {1}, "Enable"},
          {"Reported Remote EbNo", "RemoteEbNo", {255}, "25.5dB"},
          {"Actual Tx Pwr Level Increase", "TxPwrLvlInc", {80}, "8dB"},
          {"BUC Alarm Status", "BucStatus", {1}, "Alarmed"}}},
        {{0xFF, 0x07},
         {{"Tx Clock Alarm", "TxNoClk", {1}, "Alarmed"},
          {"Tx FIFO Slip Alarm", "TxFIFO", {0}, "OK"},
          {"Tx AIS Alarm", "TxAIS", {0}, "OK"},
          {"AUPC Upper Limit Alarm", "TxAUPCul", {1}, "Alarmed"},
          {"Ext Reference Lost", "XRefLoss", {0}, "OK"},
          {"G.703 Bipolar Violation", "G703voil", {1}, "Alarmed"},
          {"BUC Current Window Alarm", "BucCurr", {0}, "OK"},
          {"BUC Voltage Threshold Alarm", "BucVoltageAlarm", {0}, "OK"},
          {"BUC Checksum Alarm", "BucCksum", {0}, "OK"},
          {"BUC PLL lock Alarm", "BucPLL", {1}, "Alarmed"},
          {"BUC Temperature Alarm", "BucTempAlm", {2}, "(invalid)"}}},
        {{0x0F},
         {{"Tx AIS Alarm Mask", "TxAISmsk", {1}, "Masked"},
          {"Tx FIFO Alarm Mask", "TxFIFOmsk", {0}, "Unmasked"},
          {"Tx G.703 Alarm Mask", "TxG703msk", {1}, "Masked"},
          {"BUC Alarm Mask", "BUCmsk", {0}, "Unmasked"}}},
        {{0xFF, 0x03},
         {{"Tx IF Enable", "TxEnable", {2}, "RTI"},
          {"Tx Frequency", "TxFrequency", le64(1950000000), "1.95GHz"},
          {"Tx Spectral inversion", "TxSpcInv", {1}, "Inverted"},
          {"Tx Power Level", "TxPowerLevel", le16(static_cast<std::uint16_t>(-95)), "-9.5dBm"},
          {"AUPC Enable", "AUPCEn", {0}, "Disable"},
          {"AUPC Action on Max Power", "MaxPwrAct", {1}, "Tx Alarm"},
          {"AUPC Action on Rem Demod Unlock", "UnlckAct", {1}, "Maximum Power"},
          {"AUPC Target EbNo", "AupcTargetEbNo", {0xFB}, "-0.5dB"},
          {"AUPC Max Pwr Level Increase", "AupcMaxPLI", {255}, "255"},
          {"Tx RTS Mode", "TxRTSmode", {2}, "Ingnore RTS, Assert CTS"}}},
        {{0x7F},
         {{"Tx Data Rate", "TxDatarate", le32(9600), "9.6Kbps"},
          {"Tx Modulation", "TxModulation", {4}, "16-QAM"},
          {"Tx FEC Type", "TxFecType", {6}, "Turbo"},
          {"Tx FEC Rate", "TxFecRate", {5}, "7/8 Rate"},
          {"Tx Scrambler", "TxScram", {2}, "On, IESS-315 (Turbo Only)"},
          {"Tx Clock Source", "TxClkSrc", {2}, "Loop Timed"},
          {"Tx Data Invert", "TxDataInvert", {1}, "Inverted"}}},
        {{0xFF, 0x7F},
         {{"BUC Address", "BucAddress", le16(0), "0"},
          {"BUC Carrier Output Delay", "BucCarrierDelay", le16(30), "30s"},
          {"BUC High Current Limit", "BucCurrentLimitHigh", le16(1500), "1500mA"},
          {"BUC Low Current Limit", "BucCurrentLimitLow", le16(200), "200mA"},
          {"BUC LO Frequency", "BucLOFrequency", le16(12800), "12800MHz"},
          {"BUC DC Power Control", "BucDCpower", {1}, "Enable"},
          {"BUC Output Enable", "BucOutputEnable", {0}, "Disable"},
          {"BUC 10MHz Reference Enable", "BucRefEnable", {1}, "Enable"},
          {"BUC FSK Communication Enable", "BucFSK", {0}, "Disable"},
          {"BUC Power Leveling Enable", "BucPwrLeveling", {2}, "(invalid)"},
          {"BUC Output Power Level", "BucOutputPower", {5}, "0.5W"},
          {"BUC Temperature", "BucTemp", {0xF6}, "-10"},
          {"BUC Current", "BucCurrent", le16(1500), "1500mA"},
          {"BUC Voltage", "BucVoltage", le16(245), "24.5V"},
          {"BUC Software Version", "BucSoftwareVersion", {'1', '.', '2', ' '}, "1.2 "}}},
    }};

// The groups of the QX410L modulator up to the data rate group, with other values and without the
// BUC settings: 37 fields in 55 bytes. The tx power level is a signed 16-bit count of tenths, so
// -255 is written 01 FF and shows as -25.5dBm. Modulation 6 and FEC rate 8 have no label in this
// kind.
const full_kind qx410i_modulator_full{
    "QX410I modulator",
    {0x01, '5', 200},
    {
        {{0x1F},
         {{"Tx Alarm Status", "TxStatus", {1}, "Alarmed"},
          {"Tx Carrier Status", "CarrState", {2}, "(invalid)"},
          {"Reported Remote EbNo", "RemoteEbNo", {251}, "25.1dB"},
          {"Actual Tx Pwr Level Increase", "TxPwrLvlInc", {0}, "0dB"},
          {"BUC Alarm Status", "BucStatus", {0}, "OK"}}},
        {{0xFF, 0x07},
         {{"Tx Clock Alarm", "TxNoClk", {0}, "OK"},
          {"Tx FIFO Slip Alarm", "TxFIFO", {1}, "Alarmed"},
          {"Tx AIS Alarm", "TxAIS", {1}, "Alarmed"},
          {"AUPC Upper Limit Alarm", "TxAUPCul", {0}, "OK"},
          {"Ext Reference Lost", "XRefLoss", {1}, "Alarmed"},
          {"G.703 Biploar Violation", "G703voil", {0}, "OK"},
          {"BUC Current Window Alarm", "BucCurr", {1}, "Alarmed"},
          {"BUC Voltage Threshold Alarm", "BucVoltageAlarm", {1}, "Alarmed"},
          {"BUC Checksum Alarm", "BucCksum", {1}, "Alarmed"},
          {"BUC PLL lock Alarm", "BucPLL", {0}, "OK"},
          {"BUC Temperature Alarm", "BucTempAlm", {0}, "OK"}}},
        {{0x0F},
         {{"Tx AIS Alarm Mask", "TxAISmsk", {0}, "Unmasked"},
          {"Tx FIFO Alarm Mask", "TxFIFOmsk", {1}, "Masked"},
          {"Tx G.703 Alarm Mask", "TxG703msk", {2}, "(invalid)"},
          {"BUC Alarm Mask", "BUCmsk", {1}, "Masked"}}},
        {{0xFF, 0x03},
         {{"Tx IF Enable", "TxEnable", {3}, "(invalid)"},
          {"Tx Frequency", "TxFrequency", le64(70012500), "70.0125MHz"},
          {"Tx Spectral inversion", "TxSpcInv", {0}, "Normal"},
          {"Tx Power Level", "TxPowerLevel", le16(static_cast<std::uint16_t>(-255)), "-25.5dBm"},
          {"AUPC Enable", "AUPCEn", {1}, "Enable"},
          {"AUPC Action on Max Power", "MaxPwrAct", {0}, "Do Nothing"},
          {"AUPC Action on Rem Demod Unlock", "UnlckAct", {0}, "Nominal Power"},
          {"AUPC Target EbNo", "AupcTargetEbNo", {45}, "4.5dB"},
          {"AUPC Max Pwr Level Increase", "AupcMaxPLI", {0}, "0"},
          {"Tx RTS Mode", "TxRTSmode", {1}, "RTS/CTS Loop, RTS controls Tx"}}},
        {{0x7F},
         {{"Tx Data Rate", "TxDatarate", le32(2048000), "2.048Mbps"},
          {"Tx Modulation", "TxModulation", {6}, "(invalid)"},
          {"Tx FEC Type", "TxFecType", {2}, "Viterbi+RS"},
          {"Tx FEC Rate", "TxFecRate", {8}, "(invalid)"},
          {"Tx Scrambler", "TxScram", {1}, "On (default type)"},
          {"Tx Clock Source", "TxClkSrc", {1}, "Tx Terrestrial"},
          {"Tx Data Invert", "TxDataInvert", {0}, "Normal"}}},
    }};

// In the first group bit 6 is the signal level and bit 7 the LNB alarm; the QX410I demodulator has
// them the other way round. Both are one byte wide, so mixing up the two kinds would cause no
// underflow, only wrong values.
const full_kind qx410l_demodulator_full{
    "QX410L demodulator",
    {0x01, '4', 203},
    {
        {{0xFF},
         {{"Rx Alarm Status", "RxStatus", {1}, "Alarmed"},
          {"Demodulator Lock State", "DemLck", {1}, "Locked"},
          {"Rx EbNo", "RxEbNo", {85}, "8.5dB"},
          {"Rx Estimated Bit-Error-Rate", "EstBER", le16(65535), "65535"},
          {"Rx Frequency Offset", "RxFreqOffset", le32(static_cast<std::uint32_t>(-25000)), "-25KHz"},
          {"Buffer Fill State", "BufFillState", {50}, "50"},
          {"RX Signal Level", "RxSignalLevel", {0xC4}, "-60dBm"},
          {"LNB Alarm Status", "LnbStatus", {0}, "OK"}}},
        {{0xFF, 0x03},
         {{"Rx AGC Alarm", "AGC", {0}, "OK"},
          {"Rx RS Frame Sync Alarm", "RSFrmSync", {1}, "Alarmed"},
          {"Rx Buffer Underflow Alarm", "BufUnder", {0}, "OK"},
          {"Rx Buffer Overflow Alarm", "BufOver", {0}, "OK"},
          {"Rx AIS Alarm", "RxAIS", {1}, "Alarmed"},
          {"Rx EbNo Alarm", "EbNoAlm", {0}, "OK"},
          {"Rx Zenda Frame Sync larm", "ZendaFrmSync", {0}, "OK"},
          {"Rx Demod Lock Alarm", "DemodLock", {1}, "Alarmed"},
          {"LNB Current Alarm", "LnbCurrent", {0}, "OK"},
          {"LNB Voltage Alarm", "LnbVoltage", {2}, "(invalid)"}}},
        {{0x3F},
         {{"Rx AGC Alarm Mask", "AgcMsk", {1}, "Masked"},
          {"Rx EbNo Alarm Mask", "EbMsk", {0}, "Unmasked"},
          {"Rx AIS Alarm Mask", "RxAISMsk", {1}, "Masked"},
          {"Rx Buffer Alarm Mask", "BufMsk", {0}, "Unmasked"},
          {"LNB Alarm Mask", "LnbMsk", {1}, "Masked"},
          {"Rx Unlock Alarm Mask", "DmdMsk", {2}, "(invalid)"}}},
        {{0x0F},
         {{"Rx Frequency", "RxFrequency", le64(950000000), "950MHz"},
          {"Rx Spectral Inversion", "RxSpcInv", {0}, "Normal"},
          {"Rx Sweep Range", "RxSweepRange", le32(32000000), "32MHz"},
          {"Rx EbNo Alarm Point", "RxEbNoAlarm", {40}, "4dB"}}},
        {{0xFF, 0x01},
         {{"Rx Data Rate", "RxDatarate", le32(64000), "64Kbps"},
          {"Rx Modulation", "RxModulation", {3}, "8PSK"},
          {"Rx FEC Type", "RxFecType", {2}, "Viterbi+RS"},
          {"Rx FEC Rate", "RxFecRate", {4}, "3/4 Rate"},
          {"Rx Scrambler", "RxScram", {1}, "On (default type)"},
          {"Rx Clock Source", "RxClkSrc", {0}, "Disable (Rx Sat Clocking)"},
          {"Rx Buffer Size", "RxBufferSize", {16}, "+/- 128 bits"},
          {"Rx Center Buffer", "RxCenterBuf", {1}, "ReCenter"},
          {"Rx Data Invert", "RxDataInvert", {0}, "Normal"}}},
        {{0x1F},
         {{"LNB Power Control", "LnbPowerControl", {3}, "23Vdc"},
          {"LNB Reference Enable", "LnbRefEnable", {1}, "Enable"},
          {"LNB High Current Limit", "LnbCurrentLimitHigh", le16(500), "500mA"},
          {"LNB Low Current Limit", "LnbCurrentLimitLow", le16(100), "100mA"},
          {"LNB LO Frequency", "LnbFreqLO", {0xFF, 0xFF}, "-1MHz"}}},
    }};

// Has no LNB settings group, so a record ends with the data rate group. The sweep range is
// unsigned, FF FF FF FF being 4.294967295GHz, while the frequency offset of the same width is
// signed.
const full_kind qx410i_demodulator_full{
    "QX410I demodulator",
    {0x01, '5', 201},
    {
        {{0xFF},
         {{"Rx Alarm Status", "RxStatus", {0}, "OK"},
          {"Demodulator Lock State", "DemLck", {0}, "Unlocked"},
          {"Rx EbNo", "RxEbNo", {0xFF}, "25.5dB"},
          {"Rx Estimated Bit-Error-Rate", "EstBER", le16(0), "0"},
          {"Rx Frequency Offset", "RxFreqOffset", le32(static_cast<std::uint32_t>(-2500)), "-2.5KHz"},
          {"Buffer Fill State", "BufFillState", {100}, "100"},
          {"LNB Alarm Status", "LnbStatus", {1}, "Alarmed"},
          {"RX Signal Level", "RxSignalLevel", {0xD3}, "-45dBm"}}},
        {{0xFF, 0x03},
         {{"Rx AGC Alarm", "AGC", {1}, "Alarmed"},
          {"Rx RS Frame Sync Alarm", "RSFrmSync", {0}, "OK"},
          {"Rx Buffer Underflow Alarm", "BufUnder", {1}, "Alarmed"},
          {"Rx Buffer Overflow Alarm", "BufOver", {1}, "Alarmed"},
          {"Rx AIS Alarm", "RxAIS", {0}, "OK"},
          {"Rx EbNo Alarm", "EbNoAlm", {1}, "Alarmed"},
          {"Rx Zenda Frame Sync larm", "ZendaFrmSync", {1}, "Alarmed"},
          {"Rx Demod Lock Alarm", "DemodLock", {0}, "OK"},
          {"LNB Current Alarm", "LnbCurrent", {3}, "(invalid)"},
          {"LNB Voltage Alarm", "LnbVoltage", {1}, "Alarmed"}}},
        {{0x3F},
         {{"Rx AGC Alarm Mask", "AgcMsk", {0}, "Unmasked"},
          {"Rx EbNo Alarm Mask", "EbMsk", {1}, "Masked"},
          {"Rx AIS Alarm Mask", "RxAISMsk", {0}, "Unmasked"},
          {"Rx Buffer Alarm Mask", "BufMsk", {1}, "Masked"},
          {"LNB Alarm Mask", "LnbMsk", {0}, "Unmasked"},
          {"Rx Unlock Alarm Mask", "DmdMsk", {1}, "Masked"}}},
        {{0x0F},
         {{"Rx Frequency", "RxFrequency", le64(70000000), "70MHz"},
          {"Rx Spectral Inversion", "RxSpcInv", {1}, "Inverted"},
          {"Rx Sweep Range", "RxSweepRange", {0xFF, 0xFF, 0xFF, 0xFF}, "4.294967295GHz"},
          {"Rx EbNo Alarm Point", "RxEbNoAlarm", {7}, "0.7dB"}}},
        {{0xFF, 0x01},
         {{"Rx Data Rate", "RxDatarate", le32(2048000), "2.048Mbps"},
          {"Rx Modulation", "RxModulation", {6}, "(invalid)"},
          {"Rx FEC Type", "RxFecType", {0}, "None"},
          {"Rx FEC Rate", "RxFecRate", {7}, "1/1 Rate"},
          {"Rx Scrambler", "RxScram", {0}, "Disabled"},
          {"Rx Clock Source", "RxClkSrc", {1}, "Enable"},
          {"Rx Buffer Size", "RxBufferSize", {10}, "+/- 1024 bits"},
          {"Rx Center Buffer", "RxCenterBuf", {0}, "Normal"},
          {"Rx Data Invert", "RxDataInvert", {1}, "Inverted"}}},
    }};

// The next test pairs its sizes with this list by index, so a kind added here needs an entry there
// at the same place. The cut test and the short-buffer test take it up without further change.
const full_kind* const full_kinds[] = {
    &rt_unit_full,          &rt_modulator_full,      &rt_demodulator_full,
    &qx_unit_full,          &qx_demodulator_full,    &qx410l_unit_full,
    &qx410i_unit_full,      &qx410l_modulator_full,  &qx410l_demodulator_full,
    &qx410i_modulator_full, &qx410i_demodulator_full};

} // namespace

TEST(change_records, every_field_present_in_either_record) {
    // Totals kept apart from the tables. Payload and expected output come from one description, so
    // a last field missing there together with its flag bit would otherwise leave both in
    // agreement. The first entry is the RT3180 unit: 69 fields, 11 flag bytes, and 176 bytes with
    // all values present.
    struct {
        std::size_t fields;
        std::size_t empty;
        std::size_t full;
    } const sizes[] = {{69, 11, 176}, {29, 5, 41}, {40, 6, 60}, {36, 9, 131}, {34, 6, 60}, {61, 14, 163},
                       {61, 14, 163}, {52, 9, 82}, {42, 8, 70}, {37, 7, 55},  {37, 7, 61}};
    // Has to stop the test, since the loop indexes sizes by the length of full_kinds.
    ASSERT_EQ(std::size(sizes), std::size(full_kinds));
    for (std::size_t k = 0; k < std::size(full_kinds); ++k) {
        const full_kind& kind = *full_kinds[k];
        SCOPED_TRACE(kind.name);
        ASSERT_EQ(kind.changes(true, true).size(), sizes[k].fields);
        ASSERT_EQ(kind.empty().size(), sizes[k].empty);
        ASSERT_EQ(kind.full().size(), sizes[k].full);
        const struct {
            // Full against empty gives clauses with "from" only, empty against full with "to"
            // only, full against full both. The first two also show that the reader finds the
            // start of the new record whether the old one carries values or not.
            bytes old_record, new_record;
            bool in_old, in_new;
        } pairs[] = {
            {kind.full(), kind.empty(), true, false},
            {kind.empty(), kind.full(), false, true},
            {kind.full(), kind.full(), true, true},
        };
        for (const auto& p : pairs) {
            // The two bytes after the new record must be ignored. Both have bits set, so a
            // renderer that went on reading would take them for flags.
            const bytes payload = cat({kind.header, p.old_record, p.new_record, {0xAA, 0x55}});
            const auto changes = kind.changes(p.in_old, p.in_new);
            EXPECT_EQ(text_of(payload), (outcome{sentence(changes), ""}));
            EXPECT_EQ(xml_of(payload), (outcome{elements(changes), ""}));
        }
    }
}

// Cut anywhere inside the old or the new record: the underflow names the flag bytes or the field being read
// and the bytes left of it, and nothing is written.
TEST(change_records, payload_cut_at_every_group_and_field_boundary) {
    for (const full_kind* kind : full_kinds) {
        SCOPED_TRACE(kind->name);
        // The items in reading order, each as (start, width): old record all present, new record empty.
        std::vector<std::pair<std::size_t, std::size_t>> items;
        // The offset behind the header, where the old record starts. The walk lists one item for
        // each read the reader makes, because a cut inside an item is reported with that item's
        // width and not with the rest of the record.
        std::size_t at = kind->header.size();
        for (const group_case& g : kind->groups) {
            // A group's flags are one read even when there are two or three bytes, so a cut
            // between them still reports the whole width.
            items.emplace_back(at, g.flags.size());
            at += g.flags.size();
            for (const field_case& f : g.fields) {
                items.emplace_back(at, f.value.size());
                at += f.value.size();
            }
        }
        // The new record is empty, so its items are the flags alone. A cut in here comes after the
        // old record was read in full and still expects an empty text: nothing may be written
        // until both records are complete.
        for (const group_case& g : kind->groups) {
            items.emplace_back(at, g.flags.size());
            at += g.flags.size();
        }
        const bytes payload = cat({kind->header, kind->full(), kind->empty()});
        // Checks that the walk ends exactly at the payload's end; with a gap in it, the counts
        // expected below would be taken from wrong offsets.
        ASSERT_EQ(payload.size(), at);
        for (const auto& [start, width] : items)
            for (std::size_t cut = start; cut < start + width; ++cut) {
                SCOPED_TRACE(cut);
                const bytes part(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
                // In the RT3180 modulator the tx frequency starts at 17 (header 3, then 1 + 2, 1 +
                // 8 and 1 + 1) and is 4 wide: cut at 17 it gives "underflow 4/0", at 19 "underflow
                // 4/2". A cut at start + width already belongs to the next item, so the loop stops
                // before it.
                const std::string failure =
                    "underflow " + std::to_string(width) + "/" + std::to_string(cut - start);
                EXPECT_EQ(text_of(part), (outcome{u"", failure}));
                EXPECT_EQ(xml_of(part), (outcome{u"", failure}));
            }
        // Shows that the items end where the reader does: were a group missing from the
        // description, the uncut payload would underflow as well.
        EXPECT_EQ(text_of(payload).failure, "");
    }
}

// A buffer of the output's length plus the terminator succeeds; one place less fails on the last piece with
// its exact counts, everything before it kept.
TEST(change_records, buffers_one_place_short_keep_the_written_prefix) {
    for (const full_kind* kind : full_kinds) {
        SCOPED_TRACE(kind->name);
        const bytes payload = cat({kind->header, kind->full(), kind->full()});
        const std::u16string text = sentence(kind->changes(true, true));
        const std::u16string xml = elements(kind->changes(true, true));
        EXPECT_EQ(text_of(payload, text.size() + 1), (outcome{text, ""}));
        // The terminator keeps the last place, so the final full stop finds none free: one
        // character asked for, none available. The text before it stays and is still terminated.
        EXPECT_EQ(text_of(payload, text.size()), (outcome{text.substr(0, text.size() - 1), "overflow 1/0"}));
        EXPECT_EQ(xml_of(payload, xml.size() + 1), (outcome{xml, ""}));
        // The last line's indentation fits; "</parameter>\n" does not.
        EXPECT_EQ(xml_of(payload, xml.size()), (outcome{xml.substr(0, xml.size() - 13), "overflow 13/12"}));
    }
    // Labels and values go in whole or not at all.
    const bytes one = cat({rt_unit, {0x01, 0x00}, zeros(10), {0x01, 0x01}, zeros(10)});
    // "Unit Alarm Status was changed from OK to Alarmed."
    struct {
        // Counts the terminator, so one place fewer is free. 17 leaves 16 for the label's 17
        // characters; 18 takes the label and fails on the 12 characters of " was changed". With
        // 36, the label, " was changed" and " from " fill 17 + 12 + 6 = 35 places and "OK" finds
        // none. With 48, 41 places are filled, and the 6 left are too few for "Alarmed". The whole
        // sentence has 49 characters and needs 50.
        std::size_t capacity;
        const char16_t* kept;
        const char* failure;
    } const cuts[] = {
        {1, u"", "overflow 17/0"},
        {17, u"", "overflow 17/16"},
        {18, u"Unit Alarm Status", "overflow 12/0"},
        {36, u"Unit Alarm Status was changed from ", "overflow 2/0"},
        {42, u"Unit Alarm Status was changed from OK to ", "overflow 7/0"},
        {48, u"Unit Alarm Status was changed from OK to ", "overflow 7/6"},
        {49, u"Unit Alarm Status was changed from OK to Alarmed", "overflow 1/0"},
        {50, u"Unit Alarm Status was changed from OK to Alarmed.", ""},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(text_of(one, c.capacity), (outcome{c.kept, c.failure}));
    }
}

TEST(change_records, an_open_start_tag_is_closed_once_before_the_first_element) {
    // The old record has both bits of the first group set: tx alarm 0 (OK) and data fault 1
    // (DATA). The new record has the alarm alone, 1 (Alarmed), so the data fault gets an old line
    // and no new one. Each zeros(4) holds the flags of the other three groups, 1 + 1 + 2 bytes.
    const bytes payload = cat({rt_modulator, {0x03, 0x00, 0x01}, zeros(4), {0x01, 0x01}, zeros(4)});
    WCHAR buffer[512];
    ui::event::xml_output out(buffer, std::size(buffer));
    // Leaves the start tag of event unfinished. The first parameter element has to close it and
    // follows with no newline or spaces between; the second one finds it closed and starts on an
    // indented line.
    out << io::xml::element{"event"};
    io::binary::input in(payload.data(), payload.size());
    // Called without run(), so an exception fails the test. set_indent is not called either, and
    // the indentation comes from the open element alone.
    records::render_as_xml(in, out);
    // Later lines start with the writer's indentation, one level inside the open element.
    EXPECT_EQ(std::u16string(out.text()), u"<event><parameter id=\"TxAlarmStatus\">\n"
                                          u" \t<old>OK</old>\n"
                                          u" \t<new>Alarmed</new>\n"
                                          u" </parameter>\n"
                                          u" <parameter id=\"TxDataFault\">\n"
                                          u" \t<old>DATA</old>\n"
                                          u" </parameter>\n");
}

TEST(change_records, the_event_row_renders_through_the_buffer_it_is_given) {
    // The row is taken by position, so the check of its kind has to stop the test when the table
    // is reordered; the calls after it would otherwise hand this payload to another event's
    // renderer.
    const panekit::event_row& row = pelc::events[5];
    ASSERT_EQ(row.kind, &pelc::KIND_ConfigurationChanged);
    const bytes payload = cat({rt_modulator, {0x01, 0x00}, zeros(4), {0x01, 0x01}, zeros(4)});
    WCHAR buffer[128];
    COLORREF colour = 0;
    // Here the renderer is reached through the row's callback, with raw pointers and a length in
    // characters, and a failure comes back as an HRESULT instead of an exception.
    EXPECT_EQ(
        row.colored_text(row.kind, static_cast<ULONG>(payload.size()), payload.data(), buffer, 128, &colour),
        S_OK);
    EXPECT_EQ(std::u16string(buffer), u"Tx Alarm Status was changed from OK to Alarmed.");
    EXPECT_EQ(colour, 0x80FFFFu);
    // The buffer still holds the sentence, so the markup has to replace it from the start. The
    // test sets no indentation here; the three spaces expected must come from the callback.
    EXPECT_EQ(row.xml(row.kind, static_cast<ULONG>(payload.size()), payload.data(), buffer, 128), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"   <parameter id=\"TxAlarmStatus\">\n   \t<old>OK</old>\n"
                                      u"   \t<new>Alarmed</new>\n   </parameter>\n");

    // Failures: the buffer starts empty, the colour stays, the text written before an overflow stays.
    struct {
        bytes payload;
        // Given as the buffer's length in place of the real 128. With 20, "Tx Alarm Status" takes
        // 15 of the 19 free places, the 12 characters of " was changed" do not fit in the 4 left,
        // and the label remains as the text.
        ULONG length;
        // The same code in each row: at this boundary refused headers, underflows and the overflow
        // no longer differ, and only the label kept in the buffer marks the overflow.
        HRESULT hr;
        const char16_t* text;
    } const failures[] = {
        {{0x00, '6'}, 128, DISP_E_EXCEPTION, u""},
        {{0x01, ':'}, 128, DISP_E_EXCEPTION, u""},
        {cat({rt_modulator, {0x01}}), 128, DISP_E_EXCEPTION, u""},
        {{0x00, '4'}, 128, DISP_E_EXCEPTION, u""},
        {payload, 20, DISP_E_EXCEPTION, u"Tx Alarm Status"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(::testing::PrintToString(f.payload));
        // A value other than the row's colour, so that the check below shows that a failing call
        // leaves the caller's variable alone.
        colour = 7;
        // Filled with something other than zero, so that an empty text afterwards shows that the
        // call wrote the terminator itself.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(row.colored_text(row.kind, static_cast<ULONG>(f.payload.size()), f.payload.data(), buffer,
                                   f.length, &colour),
                  f.hr);
        EXPECT_EQ(std::u16string(buffer), f.text);
        EXPECT_EQ(colour, 7u);
    }
    // The first two bytes of this payload are the incomplete header {0x01, ':'}, which gives
    // DISP_E_EXCEPTION in the table above. E_POINTER here shows that the missing buffer takes
    // precedence over what the payload holds.
    EXPECT_EQ(row.xml(row.kind, 2, payload.data(), nullptr, 10), E_POINTER);
}

// Random and cut payloads end in a rendering, an underflow or a header refusal, never anything else, and
// never read past their bytes (each lies in an allocation of exactly its size).
TEST(change_records, random_payloads_end_only_in_known_outcomes) {
    // With a fixed seed mt19937 gives the same sequence on each run, so a failing round can be
    // repeated. The rounds share one sequence: a draw added or removed in the loop changes the
    // payloads that follow.
    std::mt19937 draw(51);
    // All but {0x01, ':', 9} are accepted, so that the random bytes behind them reach the group
    // readers; that one is refused for its address.
    const bytes headers[] = {rt_unit,          rt_modulator,     rt_demodulator,   {0x00, '7'},
                             {0x01, '8', 207}, {0x01, '7', 205}, {0x00, '5'},      {0x01, ':', 9},
                             {0x00, '4'},      {0x01, '4', 202}, {0x01, '4', 203}, {0x01, '5', 200},
                             {0x01, '5', 201}};
    for (int round = 0; round < 4000; ++round) {
        bytes payload;
        if (draw() % 4 != 0) {
            const bytes& h = headers[draw() % std::size(headers)];
            payload = h;
        }
        // Appends 0 to 199 bytes. A full RT3180 unit needs 176 for each of its two records, so
        // with random flags a payload can end at any depth of either record or be complete.
        payload.resize(payload.size() + draw() % 200);
        // Beyond three bytes the first three are kept, which preserves a chosen header; after a
        // two-byte header the third byte is then a zero flag byte. A payload of three bytes or
        // fewer is overwritten whole, header included.
        for (std::size_t i = payload.size() > 3 ? 3 : 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(draw());
        for (const outcome& o : {text_of(payload), xml_of(payload)}) {
            // Overflow is not on the list: at the default capacities it counts as unknown and
            // fails the round, and so does "not implemented". Underflow is matched by its prefix
            // because the counts vary with the payload.
            const bool known = o.failure.empty() || o.failure.starts_with("underflow ") ||
                               o.failure == "invalid unit type" || o.failure == "invalid device type" ||
                               o.failure == "invalid 3180 device address";
            EXPECT_TRUE(known) << o.failure;
            if (!o.failure.empty()) {
                // Headers are judged and both records read before the first write, so none of the
                // accepted failures may leave a partial text behind.
                EXPECT_EQ(o.text, u"") << o.failure;
            }
        }
    }
}

// '7' and '8' share their kinds, and the server's records of the QX404I and QX402I demodulators ('6', '9' at
// 205) read as the 70 MHz kind; addresses 207 and 205 are two kinds of one layout over tables of the same
// rows; '4' and '5' unit records are two kinds with the same fields and labels.
TEST(change_records, qx40x_unit_types_and_demodulator_addresses_render_alike) {
    const struct {
        const full_kind* kind;
        // Sized for the longest list. The shorter ones leave empty vectors at the end, which the
        // loop skips.
        bytes headers[6];
    } cases[] = {
        {&qx_unit_full, {{0x00, '7'}, {0x00, '8'}}},
        {&qx_demodulator_full,
         {{0x01, '7', 207},
          {0x01, '8', 207},
          {0x01, '7', 205},
          {0xFF, '8', 205},
          {0x01, '6', 205},
          {0x01, '9', 205}}},
        {&qx410l_unit_full, {{0x00, '4'}, {0x00, '5'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind->name);
        // One expectation serves all headers of a kind, since unit type and address choose the
        // reader and are not shown themselves. The unit type field is still 55 under an '8'
        // header, because its value comes from the record.
        const auto changes = c.kind->changes(true, true);
        for (const bytes& header : c.headers) {
            if (header.empty())
                continue;
            SCOPED_TRACE(::testing::PrintToString(header));
            const bytes payload = cat({header, c.kind->full(), c.kind->full()});
            EXPECT_EQ(text_of(payload), (outcome{sentence(changes), ""}));
            EXPECT_EQ(xml_of(payload), (outcome{elements(changes), ""}));
        }
    }
}

TEST(change_records, qx40x_chosen_fields_in_text_and_xml) {
    // '7' and '8' share their readers, and 207 and 205 are the two demodulator addresses. The rows
    // below mix these headers, so that both types and both addresses are used without repeating
    // each row.
    const bytes unit = {0x00, '8'};
    const bytes l_band = {0x01, '7', 207};
    const bytes if_band = {0x01, '8', 205};
    // The demodulator's IF group alone: 8-byte frequency, then the other groups' flags.
    const auto frequencies = [&](const bytes& header, std::uint64_t old_value, std::uint64_t new_value) {
        // This kind has six groups of one flag byte each: three empty ones, 0x01 for the frequency
        // in the fourth, its eight bytes, and two more empty ones. The frequency is the group's
        // lowest bit, so its value follows the flags directly.
        return cat(
            {header, {0, 0, 0, 0x01}, le64(old_value), {0, 0}, {0, 0, 0, 0x01}, le64(new_value), {0, 0}});
    };
    struct {
        const char* name;
        // A frequency is the low 58 bits read as a signed number. (1 << 58) - 1000 has bit 57 set
        // and is -1000, shown as -1KHz; 0xFC00000000000000 | 1000 has only ignored bits above the
        // value and shows 1KHz. The extremes are 2^57 - 1 and minus 2^57, both shown in THz.
        bytes payload;
        // In "data rates and labels", zeros(4) are the first four groups. 0x0B then sets bits 0, 1
        // and 3: data rate, modulation and FEC rate, with the values le32(999), 0x06 and 0x08.
        // {0x01, 0x04} is the LNB group with a power control code that has no label. The new
        // record has 0x03 in place of 0x0B, so the FEC rate shows an old value only.
        std::vector<change> changes;
    } const cases[] = {
        {"unit, no field", cat({unit, zeros(18)}), {}},
        {"demodulator, no field", cat({if_band, zeros(12)}), {}},
        {"serial number",
         cat({unit, {0x02, 0x00, 0x01, 0x02, 0x00, 0x00}, zeros(7), {0x02, 0x00}, bytes(4, 0xFF), zeros(7)}),
         {{"Unit Serial Number", "SerialNumber", "513", "4294967295"}}},
        {"model number of six characters and six zero bytes; temperatures",
         cat({unit, {0x21, 0x00}, fixed("QX402L", 12), {0x80}, zeros(7), {0x20, 0x00}, {0x7F}, zeros(7)}),
         {{"Unit Model Number", "ModelNumber", "QX402L", std::nullopt},
          {"Unit Temperature", "UnitTemp", "-128", "127"}}},
        {"unit type, store location, ext ref frequency",
         cat({unit,
              {0x00, 0x02, 0xFF},
              {0x00, 0x00},
              {0x01, 0x03},
              {0x00},
              {0x00},
              {0x01, 0x06},
              {0x00},
              {0x00, 0x02, 0x00},
              {0x00, 0x00},
              {0x01, 0x0A},
              {0x00},
              {0x00},
              {0x01, 0x05},
              {0x00}}),
         {{"Unit Type", "UnitType", "255", "0"},
          {"Configuration Store Location", "StoreLocation", "Config 3", "(invalid)"},
          {"Ext Ref Frequency", "XrefFrequency", "(invalid)", "20.0MHz"}}},
        {"event log item only in the new record",
         cat({unit, zeros(9), zeros(5), {0x02}, fixed("Reboot <cold>&", 16), zeros(3)}),
         {{"Event Log Item", "EventLogItem", std::nullopt, "Reboot <cold>&", std::nullopt,
           "Reboot &lt;cold&gt;&amp;"}}},
        {"unit bits that name no field read no byte",
         cat({unit, {0x00, 0xFC, 0x00, 0xFC, 0xFC, 0xFC, 0x80, 0xFC, 0xF8}, {0x10, 0x00, 0x01}, zeros(7)}),
         {{"Unit Alarm Status", "UnitStatus", std::nullopt, "Alarmed"}}},
        {"changes in record order",
         cat({unit,
              {0x10, 0x00, 0x00},
              {0x01, 0x00, 0x00},
              zeros(4),
              {0x01, 0x01, 0x00, 0x00, 0x00},
              {0x10, 0x00},
              {0x01},
              {0x01, 0x00},
              {0x01},
              zeros(4),
              {0x01, 0x02, 0x00, 0x00, 0x00}}),
         {{"Unit Alarm Status", "UnitStatus", "OK", "Alarmed"},
          {"+5V Alarm", "P5Alm", "OK", "Alarmed"},
          {"Unit IP Address", "IpAddress", "1", "2"}}},
        {"rx frequency",
         frequencies(l_band, 950000000, 1450125000),
         {{"Rx Frequency", "RxFrequency", "950MHz", "1.450125GHz"}}},
        {"rx frequency: the top six bits ignored",
         frequencies(if_band, 0xFC00000000000000 | 1000, 0),
         {{"Rx Frequency", "RxFrequency", "1KHz", "0Hz"}}},
        {"rx frequency: bit 57 is the sign",
         frequencies(l_band, (std::uint64_t{1} << 58) - 1000, 0x0200000000000000),
         {{"Rx Frequency", "RxFrequency", "-1KHz", "-144115.188075855872THz"}}},
        {"rx frequency: the largest",
         frequencies(l_band, 0x01FFFFFFFFFFFFFF, 0xFDFFFFFFFFFFFFFF),
         {{"Rx Frequency", "RxFrequency", "144115.188075855871THz", "144115.188075855871THz"}}},
        {"frequency offsets, Eb/No",
         cat({l_band, {0x14, 100}, le32(999), zeros(5), {0x14, 0xFF}, le32(0), zeros(5)}),
         {{"Rx EbNo", "RxEbNo", "10dB", "25.5dB"}, {"Rx Frequency Offset", "RxFreqOffset", "999Hz", "0Hz"}}},
        {"signal level, sweep",
         cat({if_band, zeros(3), {0x14}, le32(30000), {0x05}, zeros(2), zeros(3), {0x10, 0xFB}, zeros(2)}),
         {{"Rx Sweep Range", "RxSweepRange", "30KHz", std::nullopt},
          {"Rx Signal Level", "RxSignalLevel", "0.5dBm", "-0.5dBm"}}},
        {"data rates and labels",
         cat({l_band,
              zeros(4),
              {0x0B},
              le32(999),
              {0x06},
              {0x08},
              {0x01, 0x04},
              zeros(4),
              {0x03},
              le32(2048000),
              {0x04},
              {0x01, 0x04}}),
         {{"Rx Data Rate", "RxDatarate", "999bps", "2.048Mbps"},
          {"Rx Modulation", "RxModulation", "(invalid)", "16-QAM"},
          {"Rx FEC Rate", "RxFecRate", "(invalid)", std::nullopt},
          {"LNB Power Control", "LnbPowerControl", "(invalid)", "(invalid)"}}},
        {"LO frequency in MHz",
         cat({if_band, zeros(5), {0x10}, le16(10750), zeros(5), {0x10}, le16(0)}),
         {{"LNB LO Frequency", "LnbFreqLO", "10750MHz", "0MHz"}}},
        {"demodulator bits that name no field read no byte",
         cat({l_band,
              {0x80, 0x80, 0xF0, 0xE0, 0xC0, 0xE0},
              {0x7F, 1, 1, 75},
              le16(1),
              le32(0),
              {2, 1},
              zeros(5)}),
         {{"Rx Alarm Status", "RxStatus", std::nullopt, "Alarmed"},
          {"Demodulator Lock State", "DemLck", std::nullopt, "Locked"},
          {"Rx EbNo", "RxEbNo", std::nullopt, "7.5dB"},
          {"Rx Estimated Bit-Error-Rate", "EstBER", std::nullopt, "1"},
          {"Rx Frequency Offset", "RxFreqOffset", std::nullopt, "0Hz"},
          {"Buffer Fill State", "BufFillState", std::nullopt, "2"},
          {"LNB Alarm Status", "LnbStatus", std::nullopt, "Alarmed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(c.payload), (outcome{sentence(c.changes), ""}));
        EXPECT_EQ(xml_of(c.payload), (outcome{elements(c.changes), ""}));
    }
}

namespace {

// The place of a field in a record with every field present, which is the record's parameter block.
std::size_t offset_of(const full_kind& kind, std::string_view id) {
    // Starts at 0, since a stored block has no header. Flag bytes count like values: "TxFrequency"
    // of rt_modulator_full lies at 1 + 2 + 1 + 8 + 1 + 1 = 14.
    std::size_t at = 0;
    for (const group_case& g : kind.groups) {
        at += g.flags.size();
        for (const field_case& f : g.fields) {
            // Goes by id, compared by content. A label would not do, since the two reinit pointers
            // of a unit share theirs.
            if (f.id == id)
                return at;
            at += f.value.size();
        }
    }
    // Marks the test as failed but does not stop it; the 0 returned then points at the first flag
    // byte.
    ADD_FAILURE() << "no field " << id;
    return 0;
}

} // namespace

// The server's own writer compares a stored block with a received one and logs the fields that differ: the
// records it writes render the changed fields only, with both values, for all twelve kinds.
TEST(change_records, records_the_server_writes_render_their_changed_fields) {
    namespace layouts = tarnwick::parameters;
    // The twelfth kind, which full_kinds does not have: the QX404L demodulator's groups under the
    // 70 MHz address, so that records built for address 205 are rendered too.
    const full_kind qx404i_demodulator_full =
        with_header(qx_demodulator_full, "QX404I 70 MHz demodulator", {0x01, '8', 205});
    struct edit {
        const char* id;
        // Must be exactly as wide as the field, since it is copied over the stored bytes: a
        // shorter value would leave the old end in place, and a longer one would run into the next
        // field.
        bytes value;
    };
    const struct {
        const full_kind* kind;
        // The writer's own description of the block. Were it to place a field elsewhere than the
        // table in this test does, the edit would fall on other bytes and the rendered changes
        // would not match.
        const layouts::record_layout* layout;
        std::vector<edit> edits;
        // In record order, not in the order of the edits: the RT3180 unit edits the trap community
        // first, but the model number lies in an earlier group and comes first. The community is
        // listed although both values show as asterisks, because the bytes behind them differ.
        std::vector<change> changes;
    } cases[] = {
        {&rt_modulator_full,
         &layouts::rt3180_layout::modulator,
         {{"TxFrequency", {0xE0, 0x00, 0x43, 0x04}}, {"TxModulation", {1}}},
         {{"Tx Frequency", "TxFrequency", "70MHz", "71.5MHz"},
          {"Tx Modulation", "TxModulation", "16QAM", "QPSK"}}},
        {&rt_demodulator_full,
         &layouts::rt3180_layout::demodulator,
         {{"RxReAcqTime", {30, 0}}},
         {{"Rx Reacquisition Time", "RxReAcqTime", "-1s", "30s"}}},
        {&rt_unit_full,
         &layouts::rt3180_layout::unit,
         {{"SnmpTrapCommunity", fixed("secret", 20)}, {"ModelNumber", fixed("RT3180-X", 12)}},
         {{"Model Number", "ModelNumber", "RT3180-L", "RT3180-X"},
          {"Snmp Trap Community", "SnmpTrapCommunity", "********", "********"}}},
        {&qx_unit_full,
         &layouts::unit_layout::qx40x,
         {{"IpAddress", {10, 0, 0, 1}}, {"UnitTemp", {30}}},
         {{"Unit Temperature", "UnitTemp", "-5", "30"},
          {"Unit IP Address", "IpAddress", "16820416", "16777226"}}},
        {&qx_demodulator_full,
         &layouts::device_layout::qx40x_demodulator,
         {{"LnbFreqLO", le16(10750)}},
         {{"LNB LO Frequency", "LnbFreqLO", "-10000MHz", "10750MHz"}}},
        {&qx404i_demodulator_full,
         &layouts::device_layout::qx40x_demodulator,
         {{"RxFecRate", {3}}},
         {{"Rx FEC Rate", "RxFecRate", "0.95 Rate", "2/3 Rate"}}},
        {&qx410l_unit_full,
         &layouts::unit_layout::qx410,
         {{"CircuitID", fixed("Link C", 25)}, {"TestMode", {0}}},
         {{"Unit Circuit ID", "CircuitID", "Link A&B <north>", "Link C", "Link A&amp;B &lt;north&gt;"},
          {"Unit Test Mode", "TestMode", "I/O Loopback", "Normal"}}},
        {&qx410i_unit_full,
         &layouts::unit_layout::qx410,
         {{"UnitTemp", {30}}},
         {{"Unit Temperature", "UnitTemp", "-5", "30"}}},
        {&qx410l_modulator_full,
         &layouts::device_layout::qx410l_modulator,
         {{"TxFrequency", le64(1450000000)}, {"BucSoftwareVersion", {'1', '.', '3', ' '}}},
         {{"Tx Frequency", "TxFrequency", "1.95GHz", "1.45GHz"},
          {"BUC Software Version", "BucSoftwareVersion", "1.2 ", "1.3 "}}},
        {&qx410l_demodulator_full,
         &layouts::device_layout::qx410l_demodulator,
         {{"RxSignalLevel", {0xD3}}, {"LnbStatus", {1}}},
         {{"RX Signal Level", "RxSignalLevel", "-60dBm", "-45dBm"},
          {"LNB Alarm Status", "LnbStatus", "OK", "Alarmed"}}},
        {&qx410i_modulator_full,
         &layouts::device_layout::qx410i_modulator,
         {{"TxPowerLevel", le16(static_cast<std::uint16_t>(-100))}},
         {{"Tx Power Level", "TxPowerLevel", "-25.5dBm", "-10dBm"}}},
        {&qx410i_demodulator_full,
         &layouts::device_layout::qx410i_demodulator,
         {{"RxBufferSize", {18}}},
         {{"Rx Buffer Size", "RxBufferSize", "+/- 1024 bits", "+/- 512 bits"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind->name);
        // The flag bytes stay in the block with their bits set, so the values lie at the offsets
        // that offset_of() computes.
        bytes stored = c.kind->full();
        // Brings the block to the size the layout gives. Bytes added behind the described fields
        // are zero in both blocks and so make no difference to be logged.
        stored.resize(c.layout->size, 0);
        // Copied after the resize, so that both blocks have one length and differ only by the
        // edits.
        bytes received = stored;
        for (const edit& e : c.edits) {
            const std::size_t at = offset_of(*c.kind, e.id);
            std::copy(e.value.begin(), e.value.end(), received.begin() + static_cast<std::ptrdiff_t>(at));
        }
        std::uint8_t record[tarnwick::change_record::buffer_size];
        // The header is passed in and comes out at the front of the record, so the result is a
        // whole payload that can be rendered as it is.
        const std::size_t length = tarnwick::change_record::build(
            c.kind->header, *c.layout, stored.data(), received.data(), received.size(), u"size", record);
        // Stops the test, because a length of 0 would give an empty payload, and its underflow
        // would hide the real cause.
        ASSERT_NE(length, 0u);
        const bytes payload(record, record + length);
        // For the QX40X unit the edit {10, 0, 0, 1} is 0x0100000A and shows as 16777226. The other
        // 34 of its 36 fields must be missing from the sentence, although their bits are set in
        // both blocks.
        EXPECT_EQ(text_of(payload), (outcome{sentence(c.changes), ""}));
        EXPECT_EQ(xml_of(payload), (outcome{elements(c.changes), ""}));
    }
}

TEST(change_records, qx410_chosen_fields_in_text_and_xml) {
    // Type and address belong together: a '4' unit has its modulator at 202 and its demodulator at
    // 203, a '5' unit at 200 and 201. The header test shows addresses of the other type being
    // refused, so these pairs cannot be mixed.
    const bytes l_unit = {0x00, '4'};
    const bytes i_unit = {0x00, '5'};
    const bytes l_modulator = {0x01, '4', 202};
    const bytes l_demodulator = {0x01, '4', 203};
    const bytes i_modulator = {0x01, '5', 200};
    const bytes i_demodulator = {0x01, '5', 201};
    // The modulator's IF group alone: the enable flag and the 8-byte frequency.
    const auto frequencies = [](const bytes& header, std::uint64_t old_value, std::uint64_t new_value) {
        // The two modulators have the same groups up to the frequency's and differ behind it. The
        // '4' one has the data rate group (1 flag byte) and the BUC settings (2), the '5' one only
        // the first. A wrong count would make the new record start in the wrong place.
        const bool l_band = header[1] == '4';
        const bytes after = zeros(l_band ? 3 : 1);
        // zeros(4) are the flags of the status (1), alarm (2) and mask (1) groups. {0x02, 0x00}
        // sets bit 1 of the next group, the frequency; bit 0, the enable field, is clear and so
        // takes no byte.
        return cat({header,
                    zeros(4),
                    {0x02, 0x00},
                    le64(old_value),
                    after,
                    zeros(4),
                    {0x02, 0x00},
                    le64(new_value),
                    after});
    };
    // The codes do not rise with the size: 10 is 1024 bits and 15 is 32768, then 16, 17 and 18 are
    // 128, 256 and 512, while 9 and 19 have no label. {0x40, 0x00} sets bit 6 of the data rate
    // group; zeros(5) before it are the four earlier groups with 1 + 2 + 1 + 1 flag bytes.
    const auto buffer_sizes = [](const bytes& header, std::uint8_t old_code, std::uint8_t new_code) {
        // The flags of the LNB group, which only the '4' demodulator has; a '5' record ends with
        // the buffer size.
        const bytes after = header[1] == '4' ? zeros(1) : bytes{};
        return cat(
            {header, zeros(5), {0x40, 0x00, old_code}, after, zeros(5), {0x40, 0x00, new_code}, after});
    };
    struct {
        const char* name;
        // The two rows with {0xC0, 0xC4, 0x01} show why the demodulators need separate tables. In
        // L-band bit 6 is the signal level and takes 0xC4 (-60dBm), and the LNB alarm takes 0x01
        // (Alarmed). At 70 MHz the LNB alarm comes first and has no label for 0xC4, and the signal
        // level takes 0x01 and shows 1dBm.
        bytes payload;
        // In the row with both clear fields, zeros(14) is the empty old record and zeros(9) the
        // new one's groups before the event log (3 + 2 + 1 + 1 + 1 + 1). {0x0C, 0x01, 0x00} sets
        // bits 2 and 3 with their values. {0x80, 0x01, 0x01, 0x01} is two flag bytes with bits 7
        // and 8 set, across the byte border, and then two values. The two pointers share a label,
        // so order and id must tell them apart.
        std::vector<change> changes;
    } const cases[] = {
        {"unit, no field", cat({l_unit, zeros(28)}), {}},
        {"serial number",
         cat({i_unit,
              {0x08, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00},
              zeros(11),
              {0x08, 0x00, 0x00},
              bytes(4, 0xFF),
              zeros(11)}),
         {{"Unit Serial Number", "SerialNumber", "513", "4294967295"}}},
        {"model number padded with spaces; temperature bounds",
         cat({l_unit,
              {0x01, 0x01, 0x00},
              fixed("QX410L   ", 12),
              {0x80},
              zeros(11),
              {0x00, 0x01, 0x00},
              {0x7F},
              zeros(11)}),
         {{"Unit Model Number", "ModelNumber", "QX410L   ", std::nullopt},
          {"Unit Temperature", "UnitTemp", "-128", "127"}}},
        {"zero temperature",
         cat({l_unit, {0x00, 0x01, 0x00}, {0x00}, zeros(11), {0x00, 0x01, 0x00}, {0xFB}, zeros(11)}),
         {{"Unit Temperature", "UnitTemp", "0", "-5"}}},
        {"addresses as one decimal",
         cat({l_unit,
              zeros(13),
              {0x05},
              le32(0),
              {0, 1, 0, 0, 0, 0, 0, 0},
              zeros(13),
              {0x01},
              bytes(4, 0xFF)}),
         {{"Unit IP Address", "IpAddress", "0", "4294967295"},
          {"Unit Ethernet MAC Address", "MacAddress", "256", std::nullopt}}},
        {"changes in record order",
         cat({i_unit,
              {0x40, 0x00, 0x00, 0x00},
              {0x01, 0x00, 0x00},
              {0x00, 0x00},
              {0x01, 0x00},
              {0x00, 0x00, 0x00, 0x00, 0x00},
              {0x01},
              le32(1),
              {0x40, 0x00, 0x00, 0x01},
              {0x01, 0x00, 0x01},
              {0x00, 0x00},
              {0x01, 0x03},
              {0x00, 0x00, 0x00, 0x00, 0x00},
              {0x01},
              le32(2)}),
         {{"Unit Alarm Status", "UnitStatus", "OK", "Alarmed"},
          {"+5V Alarm", "P5Alm", "OK", "Alarmed"},
          {"Unit Test Mode", "TestMode", "Normal", "IF Loopback"},
          {"Unit IP Address", "IpAddress", "1", "2"}}},
        {"both clear fields and both reinit pointers, event log first",
         cat({l_unit, zeros(14), zeros(9), {0x0C, 0x01, 0x00}, {0x80, 0x01, 0x01, 0x01}, zeros(2)}),
         {{"Clear Events Log", "ClrEventLog", std::nullopt, "Clear Log"},
          {"Re-Initialize Unread Pointer", "ReInitEvent", std::nullopt, "No Action"},
          {"Clear Statistics Log", "ClrStatLog", std::nullopt, "Clear Log"},
          {"Re-Initialize Unread Pointer", "ReInitStat", std::nullopt, "Re-Initialize Unread Pointer"}}},
        {"unit codes without labels",
         cat({l_unit,
              zeros(5),
              {0x11, 10, 5},
              {0x10, 6},
              {0x00},
              {0x03, 10, 10},
              {0x00},
              {0x02, 0x00, 10},
              {0x01, 6},
              {0x00},
              zeros(5),
              {0x01, 0},
              {0x10, 5},
              zeros(7)}),
         {{"Terrestrial Interface", "TerrInterface", "(invalid)", "EIA422/EIA530 DCE"},
          {"T1 Line Build Out", "T1Line", "(invalid)", std::nullopt},
          {"Unit RC Baudrate", "RcBaudrate", "(invalid)", "57600"},
          {"Configuration Store Location", "StoreLocation", "(invalid)", std::nullopt},
          {"Configuration Load Location", "LoadLocation", "(invalid)", std::nullopt},
          {"Statistics Sample Interval", "SampleInterval", "(invalid)", std::nullopt},
          {"Ext Ref Frequency", "XrefFrequency", "(invalid)", std::nullopt}}},
        {"event log item up to its zero byte, control bytes as ? in XML",
         cat({i_unit,
              zeros(14),
              zeros(9),
              {0x02},
              {'E', 'r', 'r', 0x01, '<', '1', '>', 0x00, 'X'},
              zeros(7),
              zeros(4)}),
         {{"Event Log Item", "EventLogItem", std::nullopt, "Err\x01<1>", std::nullopt, "Err?&lt;1&gt;"}}},
        {"unit bits that name no field read no byte",
         cat({l_unit,
              {0x00, 0x00, 0xF8, 0x00, 0xFC, 0xE0, 0xC0, 0xFE, 0xFC, 0xF0, 0x00, 0xFE, 0xFC, 0xF8},
              {0x40, 0x00, 0x00, 0x01},
              zeros(11)}),
         {{"Unit Alarm Status", "UnitStatus", std::nullopt, "Alarmed"}}},
        {"modulator, no field", cat({l_modulator, zeros(18)}), {}},
        {"70 MHz demodulator, no field", cat({i_demodulator, zeros(14)}), {}},
        {"L-band demodulator: signal level at bit 6, LNB alarm at bit 7",
         cat({l_demodulator, {0xC0, 0xC4, 0x01}, zeros(7), zeros(8)}),
         {{"RX Signal Level", "RxSignalLevel", "-60dBm", std::nullopt},
          {"LNB Alarm Status", "LnbStatus", "Alarmed", std::nullopt}}},
        {"70 MHz demodulator, the same bytes: LNB alarm at bit 6, signal level at bit 7",
         cat({i_demodulator, {0xC0, 0xC4, 0x01}, zeros(6), zeros(7)}),
         {{"LNB Alarm Status", "LnbStatus", "(invalid)", std::nullopt},
          {"RX Signal Level", "RxSignalLevel", "1dBm", std::nullopt}}},
        {"buffer sizes: no codes below 10",
         buffer_sizes(i_demodulator, 0, 9),
         {{"Rx Buffer Size", "RxBufferSize", "(invalid)", "(invalid)"}}},
        {"buffer sizes: the smallest has the highest codes",
         buffer_sizes(i_demodulator, 18, 19),
         {{"Rx Buffer Size", "RxBufferSize", "+/- 512 bits", "(invalid)"}}},
        {"buffer sizes, L-band",
         buffer_sizes(l_demodulator, 17, 15),
         {{"Rx Buffer Size", "RxBufferSize", "+/- 256 bits", "+/- 32768 bits"}}},
        {"tx frequency: bit 57 is the sign, the top six bits ignored",
         frequencies(l_modulator, 0x0200000000000000, 0xFFFFFFFFFFFFFFFF),
         {{"Tx Frequency", "TxFrequency", "-144115.188075855872THz", "-1Hz"}}},
        {"tx frequency: the largest, and a frequency under set top bits",
         frequencies(l_modulator, 0x01FFFFFFFFFFFFFF, 0xFC00000000000000 | 1950000000),
         {{"Tx Frequency", "TxFrequency", "144115.188075855871THz", "1.95GHz"}}},
        {"tx frequency units",
         frequencies(i_modulator, 999, 1000),
         {{"Tx Frequency", "TxFrequency", "999Hz", "1KHz"}}},
        {"tx frequency at 70 MHz",
         frequencies(i_modulator, 70000000, 70012500),
         {{"Tx Frequency", "TxFrequency", "70MHz", "70.0125MHz"}}},
        {"remote Eb/No unsigned, power and target Eb/No signed",
         cat({l_modulator,
              {0x04, 255},
              zeros(3),
              {0x88, 0x00},
              le16(static_cast<std::uint16_t>(-100)),
              {0xFB},
              zeros(3),
              {0x04, 80},
              zeros(3),
              {0x88, 0x00},
              le16(0),
              {45},
              zeros(3)}),
         {{"Reported Remote EbNo", "RemoteEbNo", "25.5dB", "8dB"},
          {"Tx Power Level", "TxPowerLevel", "-10dBm", "0dBm"},
          {"AUPC Target EbNo", "AupcTargetEbNo", "-0.5dB", "4.5dB"}}},
        {"tx data rate bounds",
         cat({i_modulator, zeros(6), {0x01}, le32(999), zeros(6), {0x01}, bytes(4, 0xFF)}),
         {{"Tx Data Rate", "TxDatarate", "999bps", "4.294967295Gbps"}}},
        {"BUC software version: its trailing space kept, cut at a zero byte, escaped in XML",
         cat({l_modulator,
              zeros(7),
              {0x00, 0x40, '1', '.', '2', ' '},
              zeros(7),
              {0x00, 0x40, '<', '9', 0x00, 'x'}}),
         {{"BUC Software Version", "BucSoftwareVersion", "1.2 ", "<9", "1.2 ", "&lt;9"}}},
        {"BUC numbers",
         cat({l_modulator,
              zeros(7),
              {0x10, 0x2C},
              le16(0xFFFF),
              {255},
              {0x80},
              le16(240),
              zeros(7),
              {0x10, 0x00},
              le16(12800)}),
         {{"BUC LO Frequency", "BucLOFrequency", "-1MHz", "12800MHz"},
          {"BUC Output Power Level", "BucOutputPower", "25.5W", std::nullopt},
          {"BUC Temperature", "BucTemp", "-128", std::nullopt},
          {"BUC Voltage", "BucVoltage", "24V", std::nullopt}}},
        {"frequency offset and sweep range",
         cat({i_demodulator,
              {0x10},
              le32(static_cast<std::uint32_t>(-1500)),
              zeros(3),
              {0x04},
              le32(1000),
              zeros(2),
              {0x10},
              le32(999),
              zeros(3),
              {0x04},
              le32(30000),
              zeros(2)}),
         {{"Rx Frequency Offset", "RxFreqOffset", "-1.5KHz", "999Hz"},
          {"Rx Sweep Range", "RxSweepRange", "1KHz", "30KHz"}}},
        {"LNB supply code without a label, LO frequency in MHz",
         cat({l_demodulator, zeros(7), {0x11, 4}, le16(10750), zeros(7), {0x01, 0}}),
         {{"LNB Power Control", "LnbPowerControl", "(invalid)", "Disabled"},
          {"LNB LO Frequency", "LnbFreqLO", "10750MHz", std::nullopt}}},
        {"modulator bits that name no field read no byte",
         cat({l_modulator, {0xE0, 0x00, 0xF8, 0xF0, 0x00, 0xFC, 0x80, 0x00, 0x80}, {0x01, 0x01}, zeros(8)}),
         {{"Tx Alarm Status", "TxStatus", std::nullopt, "Alarmed"}}},
        {"demodulator bits that name no field read no byte",
         cat({l_demodulator, {0x00, 0x00, 0xFC, 0xC0, 0xF0, 0x00, 0xFE, 0xE0}, {0x20, 7}, zeros(7)}),
         {{"Buffer Fill State", "BufFillState", std::nullopt, "7"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A text stops at its first zero byte, but the reader moves on by the full width: of the
        // event log's 16 bytes the 'X' after the zero is not shown, and the groups behind it still
        // read correctly. Spaces are not cut, so the model number keeps its three.
        EXPECT_EQ(text_of(c.payload), (outcome{sentence(c.changes), ""}));
        EXPECT_EQ(xml_of(c.payload), (outcome{elements(c.changes), ""}));
    }
}

// The device layouts' field names are the XML ids, field for field in record order; the ids written by hand
// above are those the renderings carry.
TEST(change_records, qx_device_ids_are_the_device_tables_field_names) {
    namespace layouts = tarnwick::parameters;
    const struct {
        const full_kind* kind;
        // The server's table for the same device. The list has device layouts only; the ids of the
        // unit kinds are not compared here.
        const layouts::record_layout* layout;
    } cases[] = {
        {&qx410l_modulator_full, &layouts::device_layout::qx410l_modulator},
        {&qx410i_modulator_full, &layouts::device_layout::qx410i_modulator},
        {&qx410l_demodulator_full, &layouts::device_layout::qx410l_demodulator},
        {&qx410i_demodulator_full, &layouts::device_layout::qx410i_demodulator},
        {&qx_demodulator_full, &layouts::device_layout::qx40x_demodulator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind->name);
        // Vectors compare order and count as well as content, so a field moved to another place
        // fails as surely as a renamed one.
        std::vector<std::string_view> ids, names;
        for (const group_case& g : c.kind->groups)
            for (const field_case& f : g.fields)
                ids.push_back(f.id);
        // Both sides are flattened, so a field that changed sides at the border of two groups
        // would still compare equal. The group borders are covered by the tests that read flag
        // bytes.
        for (const auto& section : c.layout->sections)
            for (const auto& field : section.fields)
                names.push_back(field.name);
        EXPECT_EQ(ids, names);
    }
}
