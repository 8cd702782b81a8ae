// The parameter-change renderers over payloads written out by hand: device index and model code, then per
// field the driver writes, in record order, a changed flag and, when it is not zero, the old and the new
// value in the field's width (32-bit values little-endian, texts byte for byte and zero-filled). Each
// case renders through the frame the event table uses, as text with its colour and as XML.
#include "plugin_fakes.h"
#include "event_renderers.h"
#include "renderers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace parameter_renderers_test {
namespace {

using qx520l_ui_testing::error_text;
using qx520l_ui_testing::utf8;

// COLORREF holds blue, green and red from the high byte down, so 0x80FFFF is a light yellow.
// `untouched` is a different value put in beforehand, which shows whether a renderer stored a
// colour at all.
constexpr COLORREF yellow = 0x80FFFF, untouched = 0x123456;

// The values are the model codes in the payload header and run on from 1, so QX410L is 6 and
// QX410I is 7. The hand-written bytes and the random pairs further down use the bare numbers, so
// the order here must not change.
enum model : std::uint32_t { QX520I = 1, QX520L, RT3180, QX530, RT3180A, QX410L, QX410I };

// The value goes through an unsigned type so that the shifts also work on the bit pattern of
// negative numbers. 70000000 is 0x042C1D80 and yields 80 1D 2C 04; -1 yields four bytes of FF.
std::vector<BYTE> le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16),
            static_cast<BYTE>(u >> 24)};
}

// Both values as raw bytes in the field's width. The widths are not checked here: a wrong one
// shifts each entry behind it in the payload.
struct change {
    std::vector<BYTE> old_value, new_value;
};
change i32(std::int32_t from, std::int32_t to) {
    return {le32(from), le32(to)};
}
// A text field of n bytes: the characters, then zero bytes.
std::vector<BYTE> chars(std::size_t n, const std::string& text) {
    // resize fills a short text with zero bytes and would cut a long one to n. A text of exactly n
    // characters leaves no zero byte, a case the tests use on purpose.
    std::vector<BYTE> out(text.begin(), text.end());
    out.resize(n, 0);
    return out;
}
change text(std::size_t n, const std::string& from, const std::string& to) {
    return {chars(n, from), chars(n, to)};
}

// A record of `fields` entries: those listed by their position among the written fields changed (flag 1),
// the others unchanged (flag 0).
std::vector<BYTE> params(std::uint32_t device, std::uint32_t unit_model, int fields,
                         std::initializer_list<std::pair<int, change>> changed = {},
                         std::initializer_list<BYTE> tail = {}) {
    // The header is 8 bytes, the device index before the model code. The pair tables below name
    // the model first, so mind the argument order when calling this.
    std::vector<BYTE> out = le32(static_cast<std::int32_t>(device));
    const std::vector<BYTE> m = le32(static_cast<std::int32_t>(unit_model));
    out.insert(out.end(), m.begin(), m.end());
    for (int i = 0; i < fields; ++i) {
        // The pointer refers to an element of the caller's list, which lives until the call
        // returns. If a position is listed twice, the later one wins.
        const change* c = nullptr;
        for (const auto& [at, value] : changed)
            if (at == i)
                c = &value;
        // An unchanged field is this single zero byte with no values behind it. A record without
        // changes is therefore 8 bytes plus one for each field.
        out.push_back(c ? 1 : 0);
        if (c) {
            out.insert(out.end(), c->old_value.begin(), c->old_value.end());
            out.insert(out.end(), c->new_value.begin(), c->new_value.end());
        }
    }
    // The tail goes out raw, without flags or widths, to stand for bytes behind the last entry.
    out.insert(out.end(), tail);
    return out;
}
// Drops bytes from the end. `drop` must not exceed the payload's size, since the unsigned
// subtraction would wrap.
std::vector<BYTE> cut(std::vector<BYTE> payload, std::size_t drop) {
    payload.resize(payload.size() - drop);
    return payload;
}

// `error` is filled when hr is a failure. For XML the colour is a plain 0, as that renderer takes
// none.
struct rendered {
    HRESULT hr;
    std::string text;
    COLORREF colour;
    std::string error;
};

// The buffer is one character longer than the length given to the renderer and starts full of #.
// Without a terminator from the renderer the # signs would show up in the compared text, and the
// zero put into the spare last place keeps the conversion inside the buffer.
rendered text_of(const std::vector<BYTE>& payload, ULONG length = 4096) {
    std::vector<WCHAR> out(length + 1, u'#');
    COLORREF colour = untouched;
    const HRESULT hr = qx520l_ui::render_colored_text<qx520l_ui::render_parameters_text>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out.data(), length, &colour);
    out[length] = 0;
    return {hr, utf8(out.data()), colour, FAILED(hr) ? error_text() : std::string()};
}
// The same arrangement as in text_of, with a larger default length because the markup makes the
// XML longer than the sentence.
rendered xml_of(const std::vector<BYTE>& payload, ULONG length = 8192) {
    std::vector<WCHAR> out(length + 1, u'#');
    const HRESULT hr = qx520l_ui::render_xml<qx520l_ui::render_parameters_xml>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out.data(), length);
    out[length] = 0;
    return {hr, utf8(out.data()), 0, FAILED(hr) ? error_text() : std::string()};
}

// The error text names the bytes the read wanted and those left: underflow(4, 3) is a 32-bit read
// with 3 bytes remaining.
std::string underflow(int requested, int available) {
    return "An underflow occured, " + std::to_string(requested) + " was requested when only " +
           std::to_string(available) + " was available.";
}
// The values are inserted as given, so a caller must pass them already escaped, as in A&amp;B.
// Spaces, tabs and line ends are part of the comparison.
std::string xml_parameter(const std::string& id, const std::string& from, const std::string& to) {
    return "   <parameter id=\"" + id + "\">\n   \t<old>" + from + "</old>\n   \t<new>" + to +
           "</new>\n   </parameter>\n";
}

// Positions among the written fields of the QX410L modulator, demodulator and unit.
enum { tx_frequency = 2, tx_power_level = 4, tx_rts = 5 };

TEST(qx520l_parameter_renderers, lines_and_xml_by_case) {
    const std::string drop_old =
        "DropInfo = 3 used timeslots, DropType = T1-ESF, InsertInfo = 0 used timeslots, "
        "InsertType = T1-D4, InternalLoop = Off";
    // The field is 51 bytes: 24 timeslot characters and a type for drop, the same for insert, and
    // one for the loop. Three of the drop characters are not 0, hence 3 used timeslots; type 1
    // reads T1-ESF and type 0 reads T1-D4.
    std::vector<BYTE> drop_insert = chars(24, "123000000000000000000000");
    drop_insert.push_back('1');
    const std::vector<BYTE> none_used = chars(24, "000000000000000000000000");
    drop_insert.insert(drop_insert.end(), none_used.begin(), none_used.end());
    drop_insert.push_back('0');
    drop_insert.push_back('0');
    // Differs from the first record in the last byte alone, so the expected new text is the old
    // one with its final Off replaced by On.
    std::vector<BYTE> drop_insert_looped = drop_insert;
    drop_insert_looped.back() = '1';
    // Exactly as long as the circuit id field, so the text ends at the field's width and not at a
    // zero byte.
    const std::string full24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    // Some rows show how codes are narrowed. 0x109 has the lowest byte 9 and reads IP Interface;
    // the boolean 0x100 has the lowest byte 0 and reads Active, while 2 reads Masked. An address
    // lies with its last part first: 1, 0, 168, 192 is 192.168.0.1. The row written in bare bytes
    // has 13 flags, the first 2 and the last 255, with eleven zeros between them.
    const struct {
        const char* what;
        std::vector<BYTE> payload;
        std::string text;
        std::string xml; // empty: the changes of `text` as the helper writes them
    } cases[] = {
        {"two changes, the second joined by a comma",
         params(1, QX410L, 15, {{tx_frequency, i32(70000000, 71000000)}, {tx_power_level, i32(-100, -125)}}),
         "Changed 'txFrequency' from 70MHz to 71MHz, Changed 'txPowerLevel' from -10dBm to -12.5dBm.",
         xml_parameter("txFrequency", "70MHz", "71MHz") +
             xml_parameter("txPowerLevel", "-10dBm", "-12.5dBm")},
        {"nothing changed", params(1, QX410L, 15), ".", ""},
        {"frequencies in the largest unit", params(1, QX410L, 15, {{tx_frequency, i32(70000000, 1234567)}}),
         "Changed 'txFrequency' from 70MHz to 1.234567MHz.",
         xml_parameter("txFrequency", "70MHz", "1.234567MHz")},
        {"three changes, any position first",
         params(1, QX410L, 15, {{0, i32(0, 1)}, {8, i32(3, 6)}, {14, i32(1, 0)}}),
         "Changed 'txModType' from BPSK to QPSK, Changed 'txFECType' from (invalid) to Turbo, Changed "
         "'G703BPV' from Masked to Active.",
         ""},
        {"tenths of a dB and kHz", params(2, QX410L, 13, {{4, i32(1500, 2000)}, {5, i32(65, 70)}}),
         "Changed 'rxDemodAcqSweepWidth' from 1.5MHz to 2MHz, Changed 'rxEbNoAlarmPoint' from 6.5dB to 7dB.",
         xml_parameter("rxDemodAcqSweepWidth", "1.5MHz", "2MHz") +
             xml_parameter("rxEbNoAlarmPoint", "6.5dB", "7dB")},
        {"an 8-bit enumeration takes the lowest byte", params(0, QX410L, 17, {{2, i32(0x109, 0x101)}}),
         "Changed 'dataInterface' from IP Interface to V.35 DCE.", ""},
        {"codes without label", params(0, QX410I, 17, {{7, i32(0, 1)}, {16, i32(0, 2)}}),
         "Changed 'qx410ISystemTestMode' from (invalid) to Normal Operation, Changed 'trapVersion' from "
         "(invalid) "
         "to SNMP V2.",
         ""},
        {"a boolean takes the lowest byte", params(0, QX410L, 17, {{1, i32(0x100, 2)}}),
         "Changed 'extRefAlarmMask' from Active to Masked.", ""},
        {"an address and a plain integer",
         params(0, QX410L, 17, {{10, {{1, 0, 168, 192}, {10, 0, 0, 10}}}, {11, i32(24, 16)}}),
         "Changed 'unitIPAddress' from 192.168.0.1 to 10.0.0.10, Changed 'unitIPSubnet' from 24 to 16.", ""},
        {"texts up to their first zero byte, XML escaped",
         params(0, QX410L, 17, {{0, text(24, "A&B<C>", "plain")}}),
         "Changed 'circuitId' from A&B<C> to plain.",
         xml_parameter("circuitId", "A&amp;B&lt;C&gt;", "plain")},
        {"a text without zero byte: all its characters", params(0, QX410L, 17, {{0, text(24, full24, "")}}),
         "Changed 'circuitId' from " + full24 + " to .", xml_parameter("circuitId", full24, "")},
        {"the drop-and-insert record", params(0, QX520L, 13, {{6, {drop_insert, drop_insert_looped}}}),
         "Changed 'dropAndInsert' from " + drop_old + " to " + drop_old.substr(0, drop_old.size() - 3) +
             "On.",
         ""},
        {"QX520 Eb/No not available", params(2, QX520L, 18, {{10, i32(999, 16)}}),
         "Changed 'rxEbnoAlarmPoint' from N/A to 1.6dB.", xml_parameter("rxEbnoAlarmPoint", "N/A", "1.6dB")},
        {"QX520I unit: its impedance before the clock",
         params(0, QX520I, 14, {{4, i32(5, 7)}, {5, text(10, "INT", "EXT")}}),
         "Changed 'ifImpedance' from 50 Ohm to 75 Ohm, Changed 'externalClock' from INT to EXT.", ""},
        {"QX530 unit: circuit id first, then an address",
         params(0, QX530, 28, {{0, text(24, "Link 1", "Link 2")}, {5, {{4, 3, 2, 1}, {5, 3, 2, 1}}}}),
         "Changed 'circuitId' from Link 1 to Link 2, Changed 'unitIPAddress' from 1.2.3.4 to 1.2.3.5.",
         xml_parameter("circuitId", "Link 1", "Link 2") +
             xml_parameter("unitIPAddress", "1.2.3.4", "1.2.3.5")},
        {"RT3180A unit: redundancy switch state", params(0, RT3180A, 43, {{37, i32(0, 1)}}),
         "Changed 'redundancySwitchState' from Offline to Online.", ""},
        {"extra bytes after the entries change nothing",
         params(2, QX410L, 13, {{12, i32(0, 1)}}, {1, 1, 1, 1, 1, 1, 1, 1, 1}),
         "Changed 'rxDataInvert' from Normal to Inverted.",
         xml_parameter("rxDataInvert", "Normal", "Inverted")},
        {"changed flags of 2 and 255 count",
         {2, 0, 0, 0, 6, 0, 0, 0, 2, 0,   0, 0, 0, 1, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 1, 0, 0, 0},
         "Changed 'rxAgcAlarmMask' from Active to Masked, Changed 'rxDataInvert' from Normal to Inverted.",
         xml_parameter("rxAgcAlarmMask", "Active", "Masked") +
             xml_parameter("rxDataInvert", "Normal", "Inverted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered text = text_of(c.payload);
        // Fatal on purpose: after a failed rendering the comparisons below would add nothing to
        // the error printed here.
        ASSERT_EQ(text.hr, S_OK) << text.error;
        EXPECT_EQ(text.text, c.text);
        // The colour is expected for a record without changes too; it depends on success, not on
        // the number of changes.
        EXPECT_EQ(text.colour, yellow);
        const rendered xml = xml_of(c.payload);
        ASSERT_EQ(xml.hr, S_OK) << xml.error;
        // A row without XML has its result code checked but not its XML text, apart from the case
        // below.
        if (!c.xml.empty()) {
            EXPECT_EQ(xml.text, c.xml);
        }
        // With no changes the text is still closed by a full stop, while the XML has no such
        // ending and stays empty.
        if (c.text == ".") {
            EXPECT_EQ(xml.text, "");
        }
    }
    // Text bytes are widened through Windows-1252: 0xE9 is U+00E9, 0x80 the euro sign U+20AC.
    const std::vector<BYTE> ansi = params(0, QX410L, 17, {{15, {chars(30, "caf\xE9"), chars(30, "\x80 5")}}});
    // In the literal above, the blank after \x80 also ends the escape. A digit directly behind it
    // would be read as part of the hexadecimal number.
    WCHAR out[128];
    // Called directly instead of through text_of, so that the UTF-16 units themselves are
    // compared. It also shows that a null colour pointer is accepted.
    ASSERT_EQ(qx520l_ui::render_colored_text<qx520l_ui::render_parameters_text>(
                  nullptr, static_cast<ULONG>(ansi.size()), ansi.data(), out, 128, nullptr),
              S_OK);
    EXPECT_EQ(std::u16string_view(out), u"Changed 'trapCommunity' from caf\u00E9 to \u20AC 5.");
}

// Every pair: its number of entries and their order, the last one named; a header alone.
TEST(qx520l_parameter_renderers, every_pair_reads_its_fields_in_order) {
    // `fields` is the number of entries the renderer must read, and `last` is a change for the
    // final one in that field's width. A null clause marks the two QX520L devices that have no
    // entries.
    const struct {
        std::uint32_t model, device;
        int fields;
        change last;
        const char* clause;
    } pairs[] = {
        {QX520I, 0, 14, text(6, "ABCDEF", "12"), "'aupcControlParameters' from ABCDEF to 12"},
        {QX520I, 1, 17, i32(0, 1), "'txTerrestrialAlarmMask' from Active to Masked"},
        {QX520I, 2, 18, i32(0, 1), "'rxTerrestrialAlarmEnable' from Disabled to Enabled"},
        {QX520L, 0, 13, text(6, "", "9"), "'aupcControlParameters' from  to 9"},
        {QX520L, 1, 17, i32(1, 0), "'txTerrestrialAlarmMask' from Masked to Active"},
        {QX520L, 2, 18, i32(1, 0), "'rxTerrestrialAlarmEnable' from Enabled to Disabled"},
        {QX520L, 3, 0, {}, nullptr},
        {QX520L, 4, 0, {}, nullptr},
        {RT3180, 0, 37, i32(0, 1), "'bertInsertTxError' from Off to On"},
        {RT3180, 1, 20, i32(1, 3), "'txCarrierState' from On to Off (External)"},
        {RT3180, 2, 22, i32(0, 2), "'rxDescrambler' from Off to V.35 Scrambler"},
        {QX530, 0, 28, i32(24, -1), "'gigEIpSubnet' from 24 to -1"},
        {QX530, 1, 10, i32(2048000, 64000), "'gigETxDataRate' from 2.048Mbps to 64Kbps"},
        {QX530, 2, 11, i32(0, 1000), "'gigERxDataRate' from 0bps to 1Kbps"},
        {RT3180A, 0, 43, i32(1, 0), "'bertInsertTxError' from On to Off"},
        {RT3180A, 1, 20, i32(0, 2), "'txCarrierState' from Off (User) to RTI"},
        {RT3180A, 2, 22, i32(3, 1),
         "'rxDescrambler' from Modified V.35 (Kelmar Closed Network) to OM-73 Scrambler"},
        {QX410L, 0, 17, i32(1, 2), "'trapVersion' from SNMP V1 to SNMP V2"},
        {QX410L, 1, 15, i32(0, 1), "'G703BPV' from Active to Masked"},
        {QX410L, 2, 13, i32(0, 1), "'rxDataInvert' from Normal to Inverted"},
        {QX410I, 0, 17, i32(2, 1), "'trapVersion' from SNMP V2 to SNMP V1"},
        {QX410I, 1, 15, i32(1, 0), "'G703BPV' from Masked to Active"},
        {QX410I, 2, 13, i32(1, 0), "'rxDataInvert' from Inverted to Normal"},
    };
    // Three lengths pin the number of entries. A record of `fields` flags renders, so no more are
    // read; one flag fewer runs out of data, so no fewer are read. As extra bytes are accepted,
    // the first check alone would let a renderer pass that reads too few.
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << "model " << p.model << " device " << p.device);
        const std::vector<BYTE> bare = params(p.device, p.model, 0);
        const std::vector<BYTE> unchanged = params(p.device, p.model, p.fields);
        // Checks the helper itself: with nothing changed each entry must be a single byte.
        EXPECT_EQ(unchanged.size(), 8u + static_cast<std::size_t>(p.fields));
        EXPECT_EQ(text_of(unchanged).text, ".");
        EXPECT_EQ(xml_of(unchanged).text, "");
        // With no entries the bare header is already a complete record, so it must succeed. The
        // checks after this expect a missing flag and do not apply.
        if (!p.clause) {
            EXPECT_EQ(text_of(bare).hr, S_OK) << "the converters write nothing";
            EXPECT_EQ(xml_of(bare).hr, S_OK);
            continue;
        }
        // The header is accepted and the read of the first flag fails, 1 byte wanted and 0 left,
        // before any text is written.
        const rendered header_only = text_of(bare);
        EXPECT_EQ(header_only.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(header_only.error, underflow(1, 0));
        EXPECT_EQ(header_only.text, "");
        // Changing the entry at fields - 1 ties the last position to its name, its width and its
        // labels.
        EXPECT_EQ(text_of(params(p.device, p.model, p.fields, {{p.fields - 1, p.last}})).text,
                  std::string("Changed ") + p.clause + ".");
        // One entry fewer: the last flag is missing.
        EXPECT_EQ(text_of(params(p.device, p.model, p.fields - 1)).error, underflow(1, 0));
    }
}

TEST(qx520l_parameter_renderers, failures_keep_what_was_written_and_store_no_colour) {
    // The first six entries of a modulator, the third change last.
    const std::vector<BYTE> three = params(
        1, QX410L, 6,
        {{tx_frequency, i32(70000000, 71000000)}, {tx_power_level, i32(-100, -125)}, {tx_rts, i32(0, 1)}});
    // Neither text ends in a full stop, because the stop is written after the last entry and these
    // renderings do not get past it.
    const std::string two_clauses =
        "Changed 'txFrequency' from 70MHz to 71MHz, Changed 'txPowerLevel' from -10dBm to -12.5dBm";
    const std::string three_clauses =
        two_clauses + ", Changed 'txRts' from loopRTSCTSNoAction to loopRtsControlsTX";
    const std::string two_elements =
        xml_parameter("txFrequency", "70MHz", "71MHz") + xml_parameter("txPowerLevel", "-10dBm", "-12.5dBm");
    // The trap community's flag and 10 of its 30 old bytes.
    std::vector<BYTE> in_old_text = params(0, QX410L, 15);
    // The 15 unchanged entries take positions 0 to 14, so this flag belongs to position 15, the
    // 30-byte trap community. With 10 bytes behind it, the read asks for 30 and finds 10.
    in_old_text.push_back(1);
    in_old_text.insert(in_old_text.end(), 10, BYTE{'a'});
    // A clause appears once both of its values are read. Cutting 2 bytes leaves half of the third
    // new value; cutting 6 removes it and leaves half of the old one. Both give underflow(4, 2)
    // and the first two clauses.
    const struct {
        const char* what;
        std::vector<BYTE> payload;
        // Lengths include the terminator, so a length of 1 leaves no room: the 9 characters of
        // "Changed '" fail at once. In the last row the size plus 1 holds the three clauses
        // exactly and the stop no longer fits.
        ULONG length, xml_length;
        std::string error;
        std::string text;
        std::string xml;
        bool xml_fails;
    } cases[] = {
        {"empty payload", {}, 100, 100, underflow(4, 0), "", "", true},
        {"7 bytes", {0, 0, 0, 0, 4, 0, 0}, 100, 100, underflow(4, 3), "", "", true},
        {"model 0", params(0, 0, 0), 100, 100, "unsupported unit type", "", "", true},
        {"model 8", params(1, 8, 0), 100, 100, "unsupported unit type", "", "", true},
        {"QX530 device 3", params(3, QX530, 0), 100, 100, "unsupported device type", "", "", true},
        {"QX520L device 5", params(5, QX520L, 0), 100, 100, "unsupported device type", "", "", true},
        {"inside the third new value", cut(three, 2), 4096, 4096, underflow(4, 2), two_clauses, two_elements,
         true},
        {"inside the third old value", cut(three, 6), 4096, 4096, underflow(4, 2), two_clauses, two_elements,
         true},
        {"inside an old text", in_old_text, 100, 100, underflow(30, 10), "", "", true},
        {"a one-character buffer", three, 1, 1,
         "An overflow occured, 9 was requested when only 0 was available.", "", "", true},
        {"a one-character buffer, nothing but the stop", params(1, QX410L, 15), 1, 1,
         "An overflow occured, 1 was requested when only 0 was available.", "", "", false},
        {"a buffer one short of the stop",
         params(1, QX410L, 15,
                {{tx_frequency, i32(70000000, 71000000)},
                 {tx_power_level, i32(-100, -125)},
                 {tx_rts, i32(0, 1)}}),
         static_cast<ULONG>(three_clauses.size() + 1), 4096,
         "An overflow occured, 1 was requested when only 0 was available.", three_clauses,
         two_elements + xml_parameter("txRts", "loopRTSCTSNoAction", "loopRtsControlsTX"), false},
    };
    // Whatever was written before the failure stays in the buffer and is compared, including the
    // empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered text = text_of(c.payload, c.length);
        EXPECT_EQ(text.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(text.error, c.error);
        EXPECT_EQ(text.text, c.text);
        // The colour must still be the starting value, so it may be stored only after the whole
        // text has been written.
        EXPECT_EQ(text.colour, untouched);
        const rendered xml = xml_of(c.payload, c.xml_length);
        // The XML may succeed where the text fails, since it has its own length and no stop. An
        // unchanged record fits even a length of 1, as it writes nothing.
        EXPECT_EQ(xml.hr, c.xml_fails ? DISP_E_EXCEPTION : S_OK);
        EXPECT_EQ(xml.text, c.xml);
    }
}

// Any length of a record of each pair, all its fields changed to random bytes, and random payloads: a
// rendering or one of the errors, never a read past the end (each payload lies in a block of its own size,
// so the sanitizer build sees any overread).
TEST(qx520l_parameter_renderers, any_length_and_random_bytes_render_or_fail_cleanly) {
    // ASSERT needs a function returning void, which this lambda is. A fatal failure leaves the
    // lambda, not the test, so the loops go on with the next payload.
    auto accept = [](const std::vector<BYTE>& payload, ULONG length) {
        const std::vector<BYTE> exact(payload);
        for (const rendered& r : {text_of(exact, length), xml_of(exact, length)}) {
            if (r.hr == S_OK)
                continue;
            ASSERT_EQ(r.hr, DISP_E_EXCEPTION);
            // The errors carry varying numbers, so the first two are matched by their beginning.
            // Another message, or a result code other than the two allowed, fails the test.
            const bool known = r.error.starts_with("An underflow occured, ") ||
                               r.error.starts_with("An overflow occured, ") ||
                               r.error == "unsupported unit type" || r.error == "unsupported device type";
            ASSERT_TRUE(known) << r.error;
        }
    };
    // The fixed seed gives the same sequence on each run, so a failing payload can be produced
    // again. Adding or removing a draw changes all the payloads after it.
    std::mt19937 random(1220);
    // Model first, then device, the reverse of the order params takes. Devices 3 and 4 appear for
    // model 2 alone, which is the QX520L.
    const std::uint32_t pairs[][2] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4},
                                      {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1},
                                      {5, 2}, {6, 0}, {6, 1}, {6, 2}, {7, 0}, {7, 1}, {7, 2}};
    for (const auto& [unit_model, device] : pairs) {
        SCOPED_TRACE(testing::Message() << "model " << unit_model << " device " << device);
        // Flags of 1, values of random bytes: longer than any record, so every length of it is a cut.
        std::vector<BYTE> all = params(device, unit_model, 0);
        // Flag bytes are drawn like the values: a zero skips its field and any other byte brings
        // in an old and a new value.
        for (int i = 0; i < 800; ++i)
            all.push_back(static_cast<BYTE>(random()));
        // Lengths 0 to 64 are tried one by one, which covers each cut through the header and the
        // first entries. After that steps of 7 keep the run short, up to 806 of the 808 bytes.
        for (std::size_t n = 0; n <= all.size(); n += (n < 64 ? 1 : 7)) {
            std::vector<BYTE> prefix(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            accept(prefix, 4096);
            // A second run with room for 1 to 300 characters makes the output run out at varying
            // places, often before the input does.
            accept(prefix, 1 + static_cast<ULONG>(random() % 300));
        }
    }
    // Payloads of 0 to 899 bytes, so some are shorter than the header.
    for (int round = 0; round < 2000; ++round) {
        std::vector<BYTE> bytes(random() % 900);
        // At least a third of the bytes become zero, which gives many unchanged flags and early
        // text ends. Evenly drawn bytes would almost never be zero.
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(random() % 3 == 0 ? 0 : random());
        // Three rounds in four get a header with device 0 to 4 and model 1 to 7, since random
        // header bytes would nearly always stop at the unsupported type. Devices 3 and 4 still
        // meet that error for models without them. The fourth round keeps its random header.
        if (bytes.size() >= 8 && round % 4 != 0) {
            bytes[0] = static_cast<BYTE>(random() % 5);
            bytes[1] = bytes[2] = bytes[3] = 0;
            bytes[4] = static_cast<BYTE>(1 + random() % 7);
            bytes[5] = bytes[6] = bytes[7] = 0;
        }
        // The length is at least 1, which leaves room for the terminator.
        accept(bytes, 1 + random() % 2000);
    }
}

} // namespace
} // namespace parameter_renderers_test
