// The alarm-status renderers and the dispatch by model and device, over payloads written out by hand:
// device index, model code, old and new alarm count, then per alarm item a changed flag and, when it is
// not zero, the item's 32-bit value (all little-endian). Each case renders through the frame the event
// table uses, as text with its colour and as XML.
#include "plugin_fakes.h"
#include "event_renderers.h"
#include "renderers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace alarm_renderers_test {
namespace {

using qx520l_ui_testing::error_text;
using qx520l_ui_testing::utf8;

constexpr COLORREF grey = 0xC0C0C0, green = 0x00FF00, red = 0x0000FF, untouched = 0x123456;

enum model : std::uint32_t { QX520I = 1, QX520L, RT3180, QX530, RT3180A, QX410L, QX410I };

void le32(std::vector<BYTE>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// An entry per item: nullopt for an unchanged one (flag 0), else flag 1 and the value.
using entry = std::optional<std::int32_t>;
constexpr entry same = std::nullopt;

std::vector<BYTE> alarm(std::uint32_t device, std::uint32_t unit_model, std::int32_t old_count,
                        std::int32_t new_count, std::initializer_list<entry> entries = {},
                        std::initializer_list<BYTE> tail = {}) {
    std::vector<BYTE> out;
    le32(out, device);
    le32(out, unit_model);
    le32(out, static_cast<std::uint32_t>(old_count));
    le32(out, static_cast<std::uint32_t>(new_count));
    for (const entry& e : entries) {
        out.push_back(e ? 1 : 0);
        if (e)
            le32(out, static_cast<std::uint32_t>(*e));
    }
    out.insert(out.end(), tail);
    return out;
}

struct rendered {
    HRESULT hr;
    std::string text;
    COLORREF colour;
    std::string error;
};

rendered text_of(const std::vector<BYTE>& payload, ULONG length = 1024) {
    std::vector<WCHAR> out(length + 1, u'#');
    COLORREF colour = untouched;
    const HRESULT hr = qx520l_ui::render_colored_text<qx520l_ui::render_alarm_text>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out.data(), length, &colour);
    out[length] = 0;
    return {hr, utf8(out.data()), colour, FAILED(hr) ? error_text() : std::string()};
}
rendered xml_of(const std::vector<BYTE>& payload, ULONG length = 1024) {
    std::vector<WCHAR> out(length + 1, u'#');
    const HRESULT hr = qx520l_ui::render_xml<qx520l_ui::render_alarm_xml>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out.data(), length);
    out[length] = 0;
    return {hr, utf8(out.data()), 0, FAILED(hr) ? error_text() : std::string()};
}

std::string underflow(int requested, int available) {
    return "An underflow occured, " + std::to_string(requested) + " was requested when only " +
           std::to_string(available) + " was available.";
}

TEST(qx520l_alarm_renderers, lines_colours_and_xml_by_case) {
    const struct {
        const char* what;
        std::vector<BYTE> payload;
        const char* text;
        COLORREF colour;
        const char* xml;
    } cases[] = {
        {"QX410L unit alarmed", alarm(0, QX410L, 0, 1, {same, 1}),
         "Alarm status changed from OK to Alarmed, Alarm 'unitAlarm' changed to 'Power Supply 5 Volts'.", red,
         "   <status-changed from=\"OK\" to=\"Alarmed\"/>\n   <alarm id=\"unitAlarm\" value=\"Power Supply 5 "
         "Volts\"/>\n"},
        {"nothing changed", alarm(0, QX410L, 2, 2, {same, same}), ".", red, ""},
        {"status equal, one entry: no leading separator", alarm(1, QX410I, 0, 0, {same, 7}),
         "Alarm 'txAlarm' changed to 'AUPC Upper Limit Reached'.", green,
         "   <alarm id=\"txAlarm\" value=\"AUPC Upper Limit Reached\"/>\n"},
        {"both entries after a status change, in item order", alarm(0, QX410L, 1, 3, {-1, 14}),
         "Alarm status changed from Alarmed to 3 Alarms, Alarm 'unitStatus' changed to '-1', Alarm "
         "'unitAlarm' "
         "changed to 'Orvane Fault'.",
         red,
         "   <status-changed from=\"Alarmed\" to=\"3 Alarms\"/>\n   <alarm id=\"unitStatus\" value=\"-1\"/>\n"
         "   <alarm id=\"unitAlarm\" value=\"Orvane Fault\"/>\n"},
        {"a code without label", alarm(0, QX410L, 0, 0, {same, 10}),
         "Alarm 'unitAlarm' changed to '(invalid)'.", green,
         "   <alarm id=\"unitAlarm\" value=\"(invalid)\"/>\n"},
        {"disconnected", alarm(2, QX410L, 0, -1, {same}), "Alarm status changed from OK to Disconnected.",
         grey, "   <status-changed from=\"OK\" to=\"Disconnected\"/>\n"},
        {"seven alarms", alarm(2, QX530, -5, 7, {same, 23}),
         "Alarm status changed from Disconnected to 7 Alarms, Alarm 'rxAlarm' changed to 'Rx ExtClock Slot2 "
         "Port2'.",
         red,
         "   <status-changed from=\"Disconnected\" to=\"7 Alarms\"/>\n   <alarm id=\"rxAlarm\" value=\"Rx "
         "ExtClock Slot2 Port2\"/>\n"},
        {"QX530 unit alarm as spelled", alarm(0, QX530, 1, 1, {2, 5}),
         "Alarm 'unitStatus' changed to '2', Alarm 'unitAlarm' changed to 'Unit Redunddancy Switch 1:1'.",
         red,
         "   <alarm id=\"unitStatus\" value=\"2\"/>\n   <alarm id=\"unitAlarm\" value=\"Unit Redunddancy "
         "Switch "
         "1:1\"/>\n"},
        {"QX530 modulator", alarm(1, QX530, 0, 0, {same, 9}),
         "Alarm 'txAlarm' changed to 'Tx AIS Slot2 Port2'.", green,
         "   <alarm id=\"txAlarm\" value=\"Tx AIS Slot2 Port2\"/>\n"},
        {"8-bit status: 257 takes its first byte", alarm(0, QX520L, 0, 1, {257}),
         "Alarm status changed from OK to Alarmed, Alarm 'unitStatus' changed to 'Power supply fault, +5 "
         "volts'.",
         red,
         "   <status-changed from=\"OK\" to=\"Alarmed\"/>\n   <alarm id=\"unitStatus\" value=\"Power supply "
         "fault, +5 volts\"/>\n"},
        {"8-bit status: byte 0xFF is -1, no label", alarm(1, QX520I, 0, 0, {0x0A00FF}),
         "Alarm 'txStatus' changed to '(invalid)'.", green,
         "   <alarm id=\"txStatus\" value=\"(invalid)\"/>\n"},
        {"8-bit status: 0x110 is 16", alarm(0, QX520I, 0, 0, {0x110}),
         "Alarm 'unitStatus' changed to 'Modem communication fault'.", green,
         "   <alarm id=\"unitStatus\" value=\"Modem communication fault\"/>\n"},
        {"QX520L demodulator", alarm(2, QX520L, 0, 0, {10}), "Alarm 'rxStatus' changed to 'LNB voltage'.",
         green, "   <alarm id=\"rxStatus\" value=\"LNB voltage\"/>\n"},
        {"QX520L up-converter: status only", alarm(3, QX520L, 0, 2),
         "Alarm status changed from OK to 2 Alarms.", red,
         "   <status-changed from=\"OK\" to=\"2 Alarms\"/>\n"},
        {"QX520L down-converter, nothing changed", alarm(4, QX520L, -1, -1), ".", grey, ""},
        {"RT3180 flag value 2", alarm(1, RT3180, 0, 1, {same, same, 2, same, same, same, same, same, 0}),
         "Alarm status changed from OK to Alarmed, Alarm 'txAlarmRFSynNotLocked' changed to 'Alarmed', Alarm "
         "'txAlarmIntfNoDataActivity' changed to 'Ok'.",
         red,
         "   <status-changed from=\"OK\" to=\"Alarmed\"/>\n   <alarm id=\"txAlarmRFSynNotLocked\" "
         "value=\"Alarmed\"/>\n   <alarm id=\"txAlarmIntfNoDataActivity\" value=\"Ok\"/>\n"},
        {"RT3180 demodulator has no status entry",
         alarm(2, RT3180, 0, 0,
               {0x100, same, same, same, same, same, same, same, same, same, same, same, same}),
         "Alarm 'rxAlarmIfNotlocked' changed to 'Alarmed'.", green,
         "   <alarm id=\"rxAlarmIfNotlocked\" value=\"Alarmed\"/>\n"},
        {"extra bytes after the entries change nothing",
         alarm(0, QX410L, 0, 0, {same, 0}, {1, 2, 3, 4, 5, 6}), "Alarm 'unitAlarm' changed to 'noFaults'.",
         green, "   <alarm id=\"unitAlarm\" value=\"noFaults\"/>\n"},
        {"a changed flag of 255 counts",
         {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0xFE, 0xFF, 0xFF, 0xFF, 0},
         "Alarm 'unitStatus' changed to '-2'.",
         green,
         "   <alarm id=\"unitStatus\" value=\"-2\"/>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered text = text_of(c.payload);
        ASSERT_EQ(text.hr, S_OK) << text.error;
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.colour, c.colour);
        const rendered xml = xml_of(c.payload);
        ASSERT_EQ(xml.hr, S_OK) << xml.error;
        EXPECT_EQ(xml.text, c.xml);
    }
}

// Every pair's items, counted and in order: all unchanged but the last, which names it.
TEST(qx520l_alarm_renderers, every_pair_reads_its_items_in_order) {
    const struct {
        std::uint32_t model, device;
        int items;
        std::int32_t value;
        const char* last;
    } pairs[] = {
        {QX520I, 0, 1, 4, "'unitStatus' changed to 'Power supply fault, +18 volts'"},
        {QX520I, 1, 1, 10, "'txStatus' changed to 'BUC temperature'"},
        {QX520I, 2, 1, 2, "'rxStatus' changed to 'AGC Alarm - signal out of range'"},
        {QX520L, 0, 1, 6, "'unitStatus' changed to 'RAM load fail'"},
        {QX520L, 1, 1, 0, "'txStatus' changed to 'OK'"},
        {QX520L, 2, 1, 6, "'rxStatus' changed to 'AIS detected on incoming data'"},
        {QX520L, 3, 0, 0, nullptr},
        {QX520L, 4, 0, 0, nullptr},
        {RT3180, 0, 22, 1, "'unitAlarmFPGADCMNotLocked' changed to 'Alarmed'"},
        {RT3180, 1, 9, 1, "'txAlarmIntfNoDataActivity' changed to 'Alarmed'"},
        {RT3180, 2, 13, 1, "'rxAlarmIntfEbNoThreshold' changed to 'Alarmed'"},
        {QX530, 0, 2, 1, "'unitAlarm' changed to 'Unit Fans'"},
        {QX530, 1, 2, 2, "'txAlarm' changed to 'Tx Data Slot1 Port1'"},
        {QX530, 2, 2, 3, "'rxAlarm' changed to 'Eb/No alarm'"},
        {RT3180A, 0, 22, 0, "'unitAlarmFPGADCMNotLocked' changed to 'Ok'"},
        {RT3180A, 1, 9, 1, "'txAlarmIntfNoDataActivity' changed to 'Alarmed'"},
        {RT3180A, 2, 15, 1, "'rxAlarmCompositePwrExceeds20dBc' changed to 'Alarmed'"},
        {QX410L, 0, 2, 15, "'unitAlarm' changed to 'Checksum Error EEPROM'"},
        {QX410L, 1, 2, 15, "'txAlarm' changed to 'Buc Summary Alarm'"},
        {QX410L, 2, 1, 9, "'rxAlarm' changed to 'Buffer underflow'"},
        {QX410I, 0, 2, 9, "'unitAlarm' changed to 'Ref PLL Lock'"},
        {QX410I, 1, 2, 11, "'txAlarm' changed to 'Bipolar Violation on G703 Interface'"},
        {QX410I, 2, 1, 1, "'rxAlarm' changed to 'Demodulator unlocked'"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << "model " << p.model << " device " << p.device);
        const std::vector<BYTE> bare = alarm(p.device, p.model, 0, 0);
        std::vector<BYTE> unchanged = bare;
        unchanged.insert(unchanged.end(), static_cast<std::size_t>(p.items), BYTE{0});
        EXPECT_EQ(text_of(unchanged).text, ".");
        EXPECT_EQ(xml_of(unchanged).text, "");
        if (!p.last) {
            EXPECT_EQ(text_of(bare).hr, S_OK);
            continue;
        }
        // A status pair and nothing after it: the first flag is missing.
        const rendered cut = text_of(bare);
        EXPECT_EQ(cut.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(cut.error, underflow(1, 0));
        std::vector<BYTE> last = bare;
        last.insert(last.end(), static_cast<std::size_t>(p.items - 1), BYTE{0});
        last.push_back(1);
        le32(last, static_cast<std::uint32_t>(p.value));
        EXPECT_EQ(text_of(last).text, std::string("Alarm ") + p.last + ".");
        EXPECT_EQ(static_cast<int>(last.size()), 16 + p.items + 4);
    }
}

TEST(qx520l_alarm_renderers, failures_keep_what_was_written_and_store_no_colour) {
    const std::string unit_type = "unsupported unit type", device_type = "unsupported device type";
    const struct {
        const char* what;
        std::vector<BYTE> payload;
        ULONG length, xml_length;
        std::string error;
        const char* text; // what the text form leaves in the buffer
        const char* xml;  // null: the fragment is empty and fits
    } cases[] = {
        {"empty payload", {}, 100, 100, underflow(4, 0), "", ""},
        {"7 bytes: cut in the model code", {0, 0, 0, 0, 6, 0, 0}, 100, 100, underflow(4, 3), "", ""},
        {"12 bytes: the new status is read before the model",
         {0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0},
         100,
         100,
         underflow(4, 0),
         "",
         ""},
        {"model 0", alarm(0, 0, 0, 0), 100, 100, unit_type, "", ""},
        {"model 8", alarm(0, 8, 0, 0), 100, 100, unit_type, "", ""},
        {"QX410L device 3", alarm(3, QX410L, 0, 0), 100, 100, device_type, "", ""},
        {"QX520I device 3", alarm(3, QX520I, 0, 0), 100, 100, device_type, "", ""},
        {"QX520L device 5", alarm(5, QX520L, 0, 0), 100, 100, device_type, "", ""},
        {"device 0xFFFFFFFF", alarm(0xFFFFFFFF, RT3180, 0, 0), 100, 100, device_type, "", ""},
        {"a flag without its value", alarm(0, QX410L, 0, 1, {}, {1, 2, 0}), 100, 100, underflow(4, 2),
         "Alarm status changed from OK to Alarmed", "   <status-changed from=\"OK\" to=\"Alarmed\"/>\n"},
        {"the second flag missing", alarm(0, QX410L, 1, 1, {4}), 100, 100, underflow(1, 0),
         "Alarm 'unitStatus' changed to '4'", "   <alarm id=\"unitStatus\" value=\"4\"/>\n"},
        {"a one-character buffer", alarm(0, QX410L, 0, 1, {same, same}), 1, 1,
         "An overflow occured, 26 was requested when only 0 was available.", "", ""},
        {"a one-character buffer, nothing but the stop", alarm(0, QX410L, 0, 0, {same, same}), 1, 1,
         "An overflow occured, 1 was requested when only 0 was available.", "", nullptr},
        {"a buffer one short of the stop", alarm(4, QX520L, 0, 1), 40, 44,
         "An overflow occured, 1 was requested when only 0 was available.",
         "Alarm status changed from OK to Alarmed", "   <status-changed from=\"OK\" to=\"Alarmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered text = text_of(c.payload, c.length);
        EXPECT_EQ(text.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(text.error, c.error);
        EXPECT_EQ(text.colour, untouched);
        const rendered xml = xml_of(c.payload, c.xml_length);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(xml.hr, c.xml ? DISP_E_EXCEPTION : S_OK);
        EXPECT_EQ(xml.text, c.xml ? c.xml : "");
    }
}

// Any length of a record and random bytes: a rendering or one of the errors, never a read past the end
// (the payload is copied to a block of its own size, so the sanitizer build sees any overread).
TEST(qx520l_alarm_renderers, any_length_and_random_bytes_render_or_fail_cleanly) {
    const std::vector<BYTE> full =
        alarm(0, RT3180A, 0, 22, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    auto accept = [](const std::vector<BYTE>& payload, ULONG length) {
        const std::vector<BYTE> exact(payload);
        for (const rendered& r : {text_of(exact, length), xml_of(exact, length)}) {
            if (r.hr == S_OK)
                continue;
            ASSERT_EQ(r.hr, DISP_E_EXCEPTION);
            const bool known = r.error.starts_with("An underflow occured, ") ||
                               r.error.starts_with("An overflow occured, ") ||
                               r.error == "unsupported unit type" || r.error == "unsupported device type";
            ASSERT_TRUE(known) << r.error;
        }
    };
    for (std::size_t n = 0; n <= full.size() + 2; ++n) {
        SCOPED_TRACE(n);
        std::vector<BYTE> cut(full.begin(),
                              full.begin() + static_cast<std::ptrdiff_t>(std::min(n, full.size())));
        cut.resize(n, 0);
        accept(cut, 2048);
        accept(cut, static_cast<ULONG>(n + 1));
    }
    std::mt19937 random(20261220);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bytes(random() % 160);
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(random());
        // Mostly a valid header, so that the walks are reached.
        if (bytes.size() >= 8 && round % 4 != 0) {
            bytes[0] = static_cast<BYTE>(random() % 5);
            bytes[1] = bytes[2] = bytes[3] = 0;
            bytes[4] = static_cast<BYTE>(1 + random() % 7);
            bytes[5] = bytes[6] = bytes[7] = 0;
        }
        accept(bytes, 1 + random() % 600);
    }
}

} // namespace
} // namespace alarm_renderers_test
