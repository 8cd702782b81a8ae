// The configuration-change records over payloads written by hand, byte by byte: the header and its
// refusals, each field's value form in text and XML, records with every field present, payloads cut at
// every group and field boundary, buffers one place too small, and random payloads.
#include "change_records.h"
#include "renderers.h"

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
#include <vector>

namespace {

namespace records = pelc::change_records;
using bytes = std::vector<std::uint8_t>;

bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// n bytes: the text, then zero bytes.
bytes fixed(std::string_view text, std::size_t n) {
    bytes b(text.begin(), text.end());
    b.resize(n, 0);
    return b;
}

bytes zeros(std::size_t n) {
    return bytes(n, 0);
}

std::u16string widen(std::string_view s) {
    std::u16string w;
    for (char c : s)
        w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return w;
}

// The outcome of one rendering: its text, or the failure it threw.
struct outcome {
    std::u16string text;
    std::string failure; // "", "underflow r/a", "overflow r/a", the header error's text, "not implemented"

    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
    std::string narrow(o.text.begin(), o.text.end());
    return os << "{\"" << narrow << "\", " << o.failure << "}";
}

template <class Render>
outcome run(Render render, std::string& failure) {
    try {
        render();
    } catch (const io::underflow& e) {
        failure = "underflow " + std::to_string(e.requested) + "/" + std::to_string(e.available);
    } catch (const io::overflow& e) {
        failure = "overflow " + std::to_string(e.requested) + "/" + std::to_string(e.available);
    } catch (const generic_error& e) {
        for (const WCHAR* c = e.message; *c; ++c)
            failure.push_back(static_cast<char>(*c));
    } catch (const not_implemented&) {
        failure = "not implemented";
    }
    return {};
}

outcome text_of(const bytes& payload, std::size_t capacity = 4096) {
    std::vector<WCHAR> buffer(capacity);
    ui::event::text_output out(buffer.data(), capacity);
    io::binary::input in(payload.data(), payload.size());
    std::string failure;
    run([&] { records::render_as_text(in, out); }, failure);
    return {std::u16string(out.text()), failure};
}

outcome xml_of(const bytes& payload, std::size_t capacity = 8192) {
    std::vector<WCHAR> buffer(capacity);
    ui::event::xml_output out(buffer.data(), capacity);
    out.set_indent(3);
    io::binary::input in(payload.data(), payload.size());
    std::string failure;
    run([&] { records::render_as_xml(in, out); }, failure);
    return {std::u16string(out.text()), failure};
}

// One changed field as the Parts write it: label, XML id, old and new value texts (absent: not in that
// record), and the XML value where it differs from the text.
struct change {
    const char* label;
    const char* id;
    std::optional<std::string_view> old_value;
    std::optional<std::string_view> new_value;
    std::optional<std::string_view> old_xml = {};
    std::optional<std::string_view> new_xml = {};
};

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

std::u16string elements(const std::vector<change>& changes) {
    std::string s;
    for (const change& c : changes) {
        s.append("   <parameter id=\"").append(c.id).append("\">\n");
        if (c.old_value)
            s.append("   \t<old>").append(c.old_xml.value_or(*c.old_value)).append("</old>\n");
        if (c.new_value)
            s.append("   \t<new>").append(c.new_xml.value_or(*c.new_value)).append("</new>\n");
        s.append("   </parameter>\n");
    }
    return widen(s);
}

const bytes rt_unit = {0x00, ':'};
const bytes rt_modulator = {0x01, ':', 0x01};
const bytes rt_demodulator = {0x01, ':', 0x02};

} // namespace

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
        {{0x01, '6'}, "invalid unit type"}, // refused before an address byte is read
        {{0xFF, '9', 202}, "invalid unit type"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.payload));
        EXPECT_EQ(text_of(c.payload), (outcome{u"", c.failure}));
        EXPECT_EQ(xml_of(c.payload), (outcome{u"", c.failure}));
    }
}

TEST(change_records, kinds_not_rendered_yet_are_told_apart_from_refusals) {
    for (const bytes& header :
         {bytes{0, '4'}, bytes{0, '5'}, bytes{0, '7'}, bytes{0, '8'}, bytes{1, '4', 202}, bytes{1, '4', 203},
          bytes{1, '5', 200}, bytes{1, '5', 201}, bytes{1, '7', 207}, bytes{1, '8', 205}}) {
        SCOPED_TRACE(::testing::PrintToString(header));
        EXPECT_EQ(text_of(header), (outcome{u"", "not implemented"}));
        EXPECT_EQ(xml_of(header), (outcome{u"", "not implemented"}));
    }
}

// Small records, a few fields each: every value form, fields present in one or both records, set bits that
// name no field, bytes after the new record.
TEST(change_records, chosen_fields_in_text_and_xml) {
    struct {
        const char* name;
        bytes payload;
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
        EXPECT_EQ(text_of(c.payload), (outcome{sentence(c.changes), ""}));
        EXPECT_EQ(xml_of(c.payload), (outcome{elements(c.changes), ""}));
    }
}
