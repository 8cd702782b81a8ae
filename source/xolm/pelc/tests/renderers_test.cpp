// The event renderers over payloads written by hand: texts, colours and XML fragments exactly, payloads cut
// short or grown too large refused, buffers too small refused without a write past them, and random
// payloads never read past their end (each payload lies in an allocation of exactly its size).
#include "renderers.h"

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using pelc::events;

// A payload in the byte order the server writes it.
struct payload {
    std::vector<BYTE> bytes;

    // Returns the payload itself, so fields can be chained in the order they lie in memory; the
    // order of the calls is the layout.
    payload& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 is stored as 34 12. u32 below builds on this, so 0x0A030201 becomes
    // 01 02 03 0A.
    payload& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    payload& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The conversion keeps the two's complement bits, so -1 is stored as four bytes of FF.
    payload& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // Bare UTF-16 units with neither count nor terminator; text() puts the count in front.
    payload& units(std::u16string_view s) {
        for (char16_t c : s)
            u16(c);
        return *this;
    }
    // A 16-bit count of units, not bytes, then the units without a terminator. An empty text is
    // therefore two zero bytes, and ab takes six bytes.
    payload& text(std::u16string_view s) { return u16(static_cast<std::uint16_t>(s.size())).units(s); }
    // Five bytes: the type, then the address as a number, so its last octet comes first in memory.
    payload& node(std::uint8_t type, std::uint32_t address) { return u8(type).u32(address); }
    // Bytes taken as they are, for payloads that are malformed on purpose.
    payload& raw(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// The payload copied into an allocation of exactly its size, so a read past it is caught.
struct exact_copy {
    // The size may be smaller than the vector, which is how a payload is cut short, but must not
    // be larger, since the copy reads that many bytes from it. Size 0 gives a null pointer, so an
    // empty payload reaches the renderer as null.
    explicit exact_copy(const std::vector<BYTE>& bytes, std::size_t size)
        : data(size ? new BYTE[size] : nullptr), length(size) {
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), data.get());
    }
    std::unique_ptr<BYTE[]> data;
    std::size_t length;
};

// RGB() leaves the top byte zero, so no colour made with it can equal this value; finding it
// afterwards means that the renderer did not write the colour.
constexpr COLORREF untouched = 0x12345678;

// What one call left behind. The XML renderers take no colour, so render_xml fills that member
// with 0.
struct rendered {
    HRESULT hr;
    std::u16string text;
    COLORREF colour;
};

// The text up to its terminator, looked for within the buffer's length only; an unterminated buffer
// gives "<unterminated>".
std::u16string terminated_text(const std::vector<WCHAR>& buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (buffer[i] == 0)
            return std::u16string(buffer.data(), i);
    // A buffer of length 0 has no room for a terminator, so it counts as empty and not as
    // unterminated; the random test relies on this.
    return length ? u"<unterminated>" : u"";
}

// Renders into a buffer of length characters with guards after it; the guards must survive.
rendered render_text(std::size_t event, const std::vector<BYTE>& bytes, std::size_t size,
                     ULONG length = 1024) {
    exact_copy in(bytes, size);
    // Eight extra characters serve as guards behind the length the renderer is told. The # filling
    // also makes a missing terminator visible, which a zeroed buffer would hide.
    std::vector<WCHAR> buffer(length + 8, u'#');
    COLORREF colour = untouched;
    // Event numbers start at 1 while the table starts at 0, so event 1 is events[0].
    const auto& row = events[event - 1];
    HRESULT hr =
        row.colored_text(row.kind, static_cast<ULONG>(size), in.data.get(), buffer.data(), length, &colour);
    // Checked on success and on failure alike, so a refused call may not have written past the end
    // either.
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "event " << event << " wrote past its buffer";
    return {hr, terminated_text(buffer, length), colour};
}
// Renders the whole payload; the overload above is used directly where the size is to be cut.
rendered render_text(std::size_t event, const payload& p, ULONG length = 1024) {
    return render_text(event, p.bytes, p.bytes.size(), length);
}

// Works like render_text with the row's XML renderer. The row must have one, as the pointer is
// called unchecked; the callers test for it first.
rendered render_xml(std::size_t event, const std::vector<BYTE>& bytes, std::size_t size,
                    ULONG length = 1024) {
    exact_copy in(bytes, size);
    std::vector<WCHAR> buffer(length + 8, u'#');
    const auto& row = events[event - 1];
    HRESULT hr = row.xml(row.kind, static_cast<ULONG>(size), in.data.get(), buffer.data(), length);
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "event " << event << " wrote past its buffer";
    return {hr, terminated_text(buffer, length), 0};
}
rendered render_xml(std::size_t event, const payload& p, ULONG length = 1024) {
    return render_xml(event, p.bytes, p.bytes.size(), length);
}

// Puts the first octet in the highest byte, so 10, 3, 2, 1 gives 0x0A030201. Each part is cast
// before the shift, because a first octet of 128 or more shifted by 24 would not fit in an int.
// The parts are not masked and have to lie between 0 and 255.
constexpr std::uint32_t addr(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}
const std::uint32_t node_address = addr(10, 3, 2, 1);

// An alarm-state payload: type, states, and the two bitmaps of n bytes.
payload alarm(std::uint8_t type, std::uint32_t old_state, std::uint32_t new_state,
              std::vector<std::uint8_t> old_bits, std::vector<std::uint8_t> new_bits) {
    // The layout is one type byte, two states and a count of four bytes each, then the old and the
    // new bitmap: 13 + 2n bytes. The single count is taken from the old bitmap and stands for
    // both, so a well-formed payload needs vectors of equal size.
    payload p;
    p.u8(type).u32(old_state).u32(new_state).u32(static_cast<std::uint32_t>(old_bits.size()));
    for (auto b : old_bits)
        p.u8(b);
    for (auto b : new_bits)
        p.u8(b);
    return p;
}

// One event with its expected output. The same row drives the exact comparison, the cut payloads
// and the short buffers, so a new row is tested in those three ways at once.
struct render_case {
    const char* what;
    std::size_t event;
    payload in;
    std::u16string text;
    COLORREF colour;
    // An empty string is something else than none: it says that there is an XML renderer and that
    // it writes nothing, as for an alarm without changes.
    std::optional<std::u16string> xml; // none: the row has no XML renderer
};

// A payload listed here must need its last byte, because another test expects each shorter version
// of it to be refused. Optional parts follow from this: a subnet reset that succeeded ends after
// its result code, while a failed one goes on with the error text. Both outputs also have to fit
// in the default buffer of 1024 characters.
std::vector<render_case> cases() {
    // A node is written as the label of its type byte, a dash and the dotted address. The type
    // byte '4' gives qx410l here, and a byte without a label gives (invalid).
    const std::u16string qx = u"qx410l-10.3.2.1";
    // In the alarm rows a bit that differs between the bitmaps is reported as raised or cleared.
    // Changing 0x01 in byte 0, 0x02 in byte 2 and 0x01 in byte 5 gives +5V, FIFO Slip and Current.
    // Where a unit has devices, device d starts at byte 2 * d: device 1 at byte 2, device 4 at
    // byte 8. In the device flags, 0x15 is 0x10 for SCPC, 4 for Allocatable and 1 for Onchannel,
    // while 0x30 matches no carrier and is shown as 48.
    return {
        {"removal requested", 1, payload{}.node('4', node_address).text(u""),
         u"[" + qx + u"] removal requested from KRX console", pelc::light_cyan,
         u"   <node>" + qx + u"</node>\n   <result></result>\n"},
        {"removal requested with a result", 1, payload{}.node('4', node_address).text(u"a<b"),
         u"[" + qx + u"] removal requested from KRX console: a<b", pelc::light_cyan,
         u"   <node>" + qx + u"</node>\n   <result>a&lt;b</result>\n"},
        {"node of an unknown type inserted", 2, payload{}.node('3', node_address),
         u"The node '(invalid)-10.3.2.1' was inserted into the network.", pelc::light_cyan,
         u"(invalid)-10.3.2.1"},
        {"node removed", 3, payload{}.node(0x80, addr(1, 2, 3, 4)),
         u"The node 'moka-1.2.3.4' was removed from the network.", pelc::light_cyan, u"moka-1.2.3.4"},
        {"unit settings saved", 4, payload{}.u32(1).u32(0).u32(5).u32(0).text(u""),
         u"Unit Properties Saved, Front Panel Lock Out: (true), Unlock Alarm Mask: (false), Enable "
         u"Heartbeat: "
         u"(true), Auto Home State Timeout: (false)",
         pelc::light_cyan,
         u"   <FrontPanelLockout>true</FrontPanelLockout>\n   <UnlockAlarmMask>false</UnlockAlarmMask>\n"
         u"   <EnableHeartbeat>true</EnableHeartbeat>\n   "
         u"<AutoHomeStateTimeout>false</AutoHomeStateTimeout>\n"
         u"   <result></result>\n"},
        {"alarm: nothing changed", 5, alarm('4', 2, 2, {}, {}), u"", pelc::green, u""},
        {"alarm: state and a bit of each QX410 group raised", 5,
         alarm('4', 0, 3, {0, 0, 0, 0, 0, 0}, {0x01, 0, 0x02, 0, 0, 0x01}),
         u"Alarm state changed from 'Ok' to 'Limit Fault', +5V alarmed, FIFO Slip alarmed, Current alarmed",
         pelc::red,
         u"   <alarm-state>\n    <old>Ok</old>\n    <new>Limit Fault</new>\n   </alarm-state>\n"
         u"   <raised>+5V</raised>\n   <raised>FIFO Slip</raised>\n   <raised>Current</raised>\n"},
        {"alarm: a cleared bit and a state back to Ok count nothing", 5, alarm('5', 7, 0, {0x02, 0}, {0, 0}),
         u"Alarm state changed from '(invalid)' to 'Ok', +12V alarm cleared", pelc::green,
         u"   <alarm-state>\n    <old>(invalid)</old>\n    <new>Ok</new>\n   </alarm-state>\n"
         u"   <cleared>+12V</cleared>\n"},
        {"alarm: a QX402 unit's first device, its third never looked at", 5,
         alarm('8', 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {0x02, 0, 0x01, 0, 0, 0, 0xFF, 0xFF}),
         u"+12V alarmed, Device 1: Rx Demod Lock alarmed", pelc::red,
         u"   <raised>+12V</raised>\n   <device address=\"1\">\n    <raised>Rx Demod Lock</raised>\n"
         u"   </device>\n"},
        {"alarm: a QX404 unit's fourth device", 5,
         alarm('7', 0, 0, std::vector<std::uint8_t>(10, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}),
         u"Device 4: Rx Demod Lock alarmed, LNB Voltage alarmed", pelc::red,
         u"   <device address=\"4\">\n    <raised>Rx Demod Lock</raised>\n    <raised>LNB Voltage</raised>\n"
         u"   </device>\n"},
        {"alarm: an RT3180 bitmap of 4 bytes reads its other groups as clear", 5,
         alarm(':', 0, 0, {0, 0, 0, 0}, {0, 0x08, 0, 0}), u"M&C FPGA Not Loaded alarmed", pelc::red,
         u"   <raised>M&amp;C FPGA Not Loaded</raised>\n"},
        {"alarm: a type without groups", 5, alarm('6', 0, 0, {0xFF}, {0}), u"", pelc::green, u""},
        {"network registration", 7, payload{}.u8(12),
         u"A network wide registration was issued for the network with the id of 12.", pelc::light_yellow,
         u"   <network-id>12</network-id>\n"},
        {"param file saved to flash", 8, payload{}.u8(0),
         u"A param file was written to the unit. The new configuration was saved to flash.",
         pelc::light_yellow, u"   <save>true</save>\n"},
        {"param file not saved", 8, payload{}.u8(1), u"A param file was written to the unit.",
         pelc::light_yellow, u"   <save>false</save>\n"},
        {"status to alarms", 9, payload{}.i32(0).i32(3), u"Status changed from OK to 3 Alarms.", pelc::red,
         u"\t\t<!-- Status Change -->\n\t\t<old-status>0</old-status>\n\t\t<new-status>3</new-status>"},
        {"status to disconnected", 9, payload{}.i32(1).i32(-1),
         u"Status changed from Alarmed to Disconnected.", pelc::grey,
         u"\t\t<!-- Status Change -->\n\t\t<old-status>1</old-status>\n\t\t<new-status>-1</new-status>"},
        {"status to OK", 9, payload{}.i32(-1).i32(0), u"Status changed from Disconnected to OK.", pelc::green,
         u"\t\t<!-- Status Change -->\n\t\t<old-status>-1</old-status>\n\t\t<new-status>0</new-status>"},
        {"port failure", 10, payload{}.text(u"port 7"), u"Multicast Port Failure: port 7", pelc::orange,
         std::nullopt},
        {"unknown reset in blind mode", 11, payload{}.i32(7).i32(1).i32(0),
         u"Unknown reset command (7)  in blind mode succeeded.", pelc::light_yellow,
         u"\t\t\t<reset-type>Unknown(7)</reset-type>\n\t\t<blind-mode>True</blind-mode>\n"
         u"<result code='success'/>"},
        {"soft reset failed without a text", 11, payload{}.i32(1).i32(0).i32(-5).text(u""),
         u"Soft reset command failed with an error of ''.", pelc::light_yellow,
         u"\t\t\t<reset-type>Soft</reset-type>\n\t\t<blind-mode>False</blind-mode>\n"
         u"<result code='failed'>\"\"</result>\n"},
        {"subnet hard reset", 12, payload{}.u8(0).u32(addr(10, 0, 0, 0)).u32(addr(255, 255, 0, 0)).i32(0),
         u"Hard Reset on subnet 10.0.0.0:255.255.0.0 succeeded.", pelc::light_yellow,
         u"\t\t<reset-type>Hard</reset-type>\n\t\t<Address>10.0.0.0</Address>\n\t\t<Mask>255.255.0.0</Mask>\n"
         u"<result code='success'/>\n"},
        {"subnet unknown reset failed", 12,
         payload{}.u8(9).u32(addr(10, 0, 0, 0)).u32(addr(255, 0, 0, 0)).i32(-1).text(u"timeout"),
         u"Unknown reset command (9) on subnet 10.0.0.0:255.0.0.0 failed with an error of 'timeout'.",
         pelc::light_yellow,
         u"\t\t<reset-type>\t\tUnknown(9)</reset-type>\n\t\t<Address>10.0.0.0</Address>\n"
         u"\t\t<Mask>255.0.0.0</Mask>\n<result code='failed'>\"timeout\"</result>\n"},
        {"saved to flash in blind mode", 13, payload{}.i32(1).text(u""),
         u"Unit's configuration successfully saved to flash. in blind mode", pelc::light_yellow,
         u"\t\t<!-- Save EEPROM -->\n\t\t<blind-mode>True</blind-mode>\n<result>\"success\"</result>\n"},
        {"saved to flash with a result", 13, payload{}.i32(0).text(u" (late)"),
         u"Unit's configuration successfully saved to flash. (late)", pelc::light_yellow,
         u"\t\t<!-- Save EEPROM -->\n\t\t<blind-mode>False</blind-mode>\n<result>\" (late)\"</result>\n"},
        {"force registration sent", 14, payload{}.text(u""), u"Force Registration command sent",
         pelc::light_yellow, u"\t\t<!-- Force Registration -->\n"},
        {"force registration failed", 14, payload{}.text(u"no answer"),
         u"Force Registration failed: no answer", pelc::light_yellow,
         u"\t\t<!-- Force Registration -->\n\t\t<result>\"no answer\"</result>\n"},
        {"unit removed", 15, payload{}.u8(3).node('4', node_address), u"[" + qx + u"] removed from Network 3",
         pelc::light_cyan,
         u"<!-- Unit Removed -->\n\t\t\t<node>" + qx + u"</node>\n\t\t\t<transponder>3</transponder>\n"},
        {"modem declared", 16, payload{}.node(':', addr(192, 168, 0, 1)).text(u""),
         u"New unit [rt3180-192.168.0.1] declared from KRX console", pelc::light_cyan,
         u"<!-- Declare Modem  -->\n\t<type>rt3180</type>\n\t<address>192.168.0.1</address>\n"},
        {"modem declaration refused", 16,
         payload{}.node(':', addr(192, 168, 0, 1)).text(u"Ip Address already in use!"),
         u"New unit [rt3180-192.168.0.1] declared from KRX console:Ip Address already in use!",
         pelc::light_cyan,
         u"<!-- Declare Modem  -->\n\t<type>rt3180</type>\n\t<address>192.168.0.1</address>\n"
         u"<result>\"Ip Address already in use!\"</result>\n"},
        {"unit inserted unregistered", 17, payload{}.u8(0).node('4', node_address),
         u"[" + qx + u"] created in Unregistered Modems", pelc::light_cyan,
         u"<!-- Unit Inserted -->\n\t<node>" + qx + u"</node>\n\t<transponder>0</transponder>\n"},
        {"unit inserted into a network", 17, payload{}.u8(2).node('4', node_address),
         u"[" + qx + u"] created in Network 2", pelc::light_cyan,
         u"<!-- Unit Inserted -->\n\t<node>" + qx + u"</node>\n\t<transponder>2</transponder>\n"},
        {"network id added", 18, payload{}.u8(4).text(u""), u"Network ID added to KRX", pelc::light_cyan,
         u"<!-- New Network ID added to KRX registry  -->\n\t<Network ID>4</Network ID>\n"},
        {"network id removal failed", 19, payload{}.u8(4).text(u"gone & lost"),
         u"Network ID removed from KRX: gone & lost", pelc::light_cyan,
         u"<!-- New Network ID removed KRX registry  -->\n\t\t<Network ID>4</Network ID>\n"
         u"<result>\"gone &amp; lost\"</result>\n"},
        {"global reinit", 20, payload{}.text(u""), u"Global Re-Initialize command sent to network",
         pelc::light_yellow, u"<!-- Global Re-initialize  -->\n"},
        {"scan network failed", 21, payload{}.text(u"x"), u"Scan Network command sent to network: x",
         pelc::light_yellow, u"<!-- Scan Network  -->\n<result>\"x\"</result>\n"},
        {"manager settings saved with restart", 22, payload{}.u32(1).text(u""),
         u"Configuration properties saved and communications restarted", pelc::light_cyan,
         u"<!-- Tarnwick Manager Properties Saved  -->\n\t\t<ForceRestart>1</ForceRestart>\n"},
        {"unit properties saved", 23, payload{}.u32(addr(10, 0, 0, 1)).u32(1).u32(0).text(u""),
         u"Unit properties saved - IP:10.0.0.1, Front Panel Lock Out: On, Unlock Alarm Mask: Off",
         pelc::light_cyan,
         u"<!-- Unit Properties Saved  -->\n\t\t<IpAddress>10.0.0.1</IpAddress>\n"
         u"\t\t<FrontPanelLockOut>1</FrontPanelLockOut>\n\t\t<UnlockAlarmMask>0</UnlockAlarmMask>\n"},
        {"device properties saved", 24, payload{}.text(u"Mod A").u32(0x15).text(u""),
         u"Device properties saved. Name: Mod A, Flags: Onchannel, Allocatable, Carrier: SCPC",
         pelc::light_cyan,
         u"<!-- Device Configuration Saved -->\n\t\t<DeviceName>Mod A\t</DeviceName>\t\t<Onchannel>enabled"
         u"</Onchannel>\n\t\t<Allocatable>enabled</Allocatable>\n\t\t<Carrier>SCPC</Carrier>\n"},
        {"device properties with an unknown carrier", 24, payload{}.text(u"D").u32(0x30).text(u"r"),
         u"Device properties saved. Name: D, Flags: Carrier: : r", pelc::light_cyan,
         u"<!-- Device Configuration Saved -->\n\t\t<DeviceName>D\t</DeviceName>\t\t<Onchannel>disabled"
         u"</Onchannel>\n\t\t<Allocatable>disabled</Allocatable>\n\t\t<Carrier>unknown(48)</Carrier>"
         u"<result>\"r\"</result>\n"},
        {"allocatable flag toggled", 25, payload{}.u32(4).u32(1).text(u""), u" Allocatable flag enabled",
         pelc::light_cyan, u"<!-- Modem Flag Toggled  -->\n\t\t<Allocatable>enabled</Allocatable>\n"},
        {"another flag failed", 25, payload{}.u32(2).u32(1).text(u"err"), u": err", pelc::light_cyan,
         u"<!-- Modem Flag Toggled  -->\n\t\t<result>\"err\"</result>\n"},
        {"device unavailable", 26, payload{}, u"Device marked as unavailable due to switching error.",
         pelc::orange, std::nullopt},
    };
}

TEST(pelc_renderers, write_each_kind_exactly) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const rendered text = render_text(c.event, c.in);
        EXPECT_EQ(text.hr, S_OK);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.colour, c.colour);
        // The table and the case must agree on whether an XML renderer exists. Without this stop,
        // a row that lost its renderer would be called through a null pointer below.
        ASSERT_EQ(events[c.event - 1].xml != nullptr, c.xml.has_value());
        if (c.xml) {
            const rendered xml = render_xml(c.event, c.in);
            EXPECT_EQ(xml.hr, S_OK);
            EXPECT_EQ(xml.text, *c.xml);
        }
    }
}

// Tries each size from 0 up to one byte less than the full payload. The bytes lie in an allocation
// of just that size, so a renderer that trusted a count inside the payload would read beyond it.
// An event with an empty payload has nothing to cut, and its loop does not run.
TEST(pelc_renderers, refuse_every_payload_cut_short_and_leave_the_colour) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        for (std::size_t size = 0; size < c.in.bytes.size(); ++size) {
            const rendered text = render_text(c.event, c.in.bytes, size);
            EXPECT_TRUE(FAILED(text.hr)) << "size " << size;
            // The colour may be written only once the whole payload has been accepted, so that a
            // caller is not left with a colour for a text it did not get.
            EXPECT_EQ(text.colour, untouched);
            if (c.xml) {
                EXPECT_TRUE(FAILED(render_xml(c.event, c.in.bytes, size).hr)) << "size " << size;
            }
        }
    }
}

TEST(pelc_renderers, refuse_a_buffer_one_short_of_the_text_and_its_terminator) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const auto length = static_cast<ULONG>(c.text.size());
        // The shortest buffers are skipped for an empty text, which needs nothing but its
        // terminator.
        if (length != 0) {
            // As many characters as the text has, so the terminator is the one that does not fit.
            // The port failure text is 30 characters long: 30 is refused and 31 succeeds.
            EXPECT_TRUE(FAILED(render_text(c.event, c.in, length).hr));
            EXPECT_TRUE(FAILED(render_text(c.event, c.in, 0).hr));
        }
        // The exact fit has to work too; for an empty text this is a buffer of one character.
        EXPECT_EQ(render_text(c.event, c.in, length + 1).text, c.text);
        if (c.xml && !c.xml->empty()) {
            const auto xml_length = static_cast<ULONG>(c.xml->size());
            EXPECT_TRUE(FAILED(render_xml(c.event, c.in, xml_length).hr));
            EXPECT_EQ(render_xml(c.event, c.in, xml_length + 1).text, *c.xml);
        }
    }
}

TEST(pelc_renderers, check_sizes_counts_and_bitmaps) {
    // Status and port failure check the size first.
    EXPECT_EQ(render_text(9, payload{}.i32(0).i32(0).u8(0)).hr, E_UNEXPECTED);
    // The status payload is exactly two 32-bit values. Nine bytes are refused just like the four
    // in the next check, so bytes left over count as an error for this event.
    EXPECT_EQ(render_xml(9, payload{}.i32(0).i32(0).u8(0)).hr, E_UNEXPECTED);
    EXPECT_EQ(render_text(9, payload{}.i32(0)).hr, E_UNEXPECTED);
    // The counted text takes 2 + 4 bytes, and the seventh byte makes the size disagree with the
    // count. In the next check a single byte is too short even for the count.
    EXPECT_EQ(render_text(10, payload{}.text(u"ab").u8(0)).hr, E_UNEXPECTED);
    EXPECT_EQ(render_text(10, payload{}.u8(0)).hr, E_UNEXPECTED);
    // A count of zero is valid and leaves the fixed part of the message.
    EXPECT_EQ(render_text(10, payload{}.text(u"")).text, u"Multicast Port Failure: ");

    // A counted text of 259 units is read, 260 refused with the count and the room of 261.
    EXPECT_EQ(render_text(20, payload{}.text(std::u16string(259, u'x'))).hr, S_OK);
    const rendered refused = render_text(20, payload{}.text(std::u16string(260, u'x')));
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.colour, untouched);
    // The details behind DISP_E_EXCEPTION lie in the thread's error object. GetErrorInfo hands it
    // over and clears it, so it is read right after the refused call, before another renderer can
    // set a new one. The reference is ours to release and the description ours to free.
    IErrorInfo* info = nullptr;
    // With no error object set the result is S_FALSE and the pointer stays null, so the test has
    // to stop here before using it.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    BSTR description = nullptr;
    EXPECT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(std::u16string(description),
              u"An overflow occured, 260 was requested when only 261 was available.");
    SysFreeString(description);
    info->Release();

    // A device name has no bound but the payload's.
    const std::u16string long_name(600, u'n');
    EXPECT_EQ(render_text(24, payload{}.text(long_name).u32(0).text(u""), 2048).hr, S_OK);

    // Alarm bitmaps of 64 bytes are read; 65 are refused before any is copied, and a count beyond the
    // payload is refused too.
    EXPECT_EQ(
        render_text(5, alarm(':', 0, 0, std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(64, 0)))
            .hr,
        S_OK);
    // Pass 0 uses the text renderer and pass 1 the XML renderer, so both are held to the same
    // limits.
    for (std::size_t event_renderer = 0; event_renderer < 2; ++event_renderer) {
        // Both bitmaps are present in full, so only the limit of 64 can be the reason for the
        // refusal.
        payload oversized =
            alarm(':', 0, 0, std::vector<std::uint8_t>(65, 0), std::vector<std::uint8_t>(65, 0));
        // A count of 8 calls for 16 bytes of bitmaps but only 9 follow. The first bitmap fits and
        // the second does not, so checking the count against the remaining bytes just once would
        // let this through.
        payload beyond = payload{}.u8(':').u32(0).u32(0).u32(8).raw({1, 2, 3, 4, 5, 6, 7, 8, 9});
        const HRESULT a = event_renderer ? render_xml(5, oversized).hr : render_text(5, oversized).hr;
        const HRESULT b = event_renderer ? render_xml(5, beyond).hr : render_text(5, beyond).hr;
        EXPECT_EQ(a, DISP_E_EXCEPTION);
        EXPECT_EQ(b, DISP_E_EXCEPTION);
    }

    // A QX410 configuration-change record that ends after its header fails with the buffer cleared.
    for (const rendered& r :
         {render_text(6, payload{}.u8(0).u8('4')), render_xml(6, payload{}.u8(0).u8('4'))}) {
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        // The buffer was filled with #, so an empty text shows that the renderer wrote a
        // terminator at the start before it failed.
        EXPECT_EQ(r.text, u"") << "the buffer is cleared";
    }

    // Null buffers with a length are refused.
    COLORREF colour = untouched;
    const BYTE byte = 0;
    // This is event 7, whose payload is a single byte. Size and payload are valid, which leaves
    // the null buffer of length 10 as the one thing to refuse.
    EXPECT_EQ(events[6].colored_text(events[6].kind, 1, &byte, nullptr, 10, &colour), E_POINTER);
    // Here it is the payload that is null while its size says 1. Null goes with size 0 only, which
    // is how the empty payload of event 26 arrives.
    EXPECT_EQ(events[6].colored_text(events[6].kind, 1, nullptr, nullptr, 0, &colour), E_POINTER);
    EXPECT_EQ(colour, untouched);
}

TEST(pelc_renderers, random_payloads_give_a_result_and_stay_inside_their_bytes) {
    // A fixed seed gives the same payloads on each run, so a failure can be repeated. The numbers
    // are taken straight from the generator with %, because the library's distributions may differ
    // between implementations while mt19937 itself does not.
    std::mt19937 draw(20261220);
    for (int round = 0; round < 3000; ++round) {
        // From 1 to event_count, to match the numbering that render_text expects.
        const std::size_t event = 1 + draw() % pelc::event_count;
        // Sizes run from 0 to 95, so empty payloads are drawn as well.
        std::vector<BYTE> bytes(draw() % 96);
        for (auto& b : bytes)
            b = static_cast<BYTE>(draw());
        // Small counts now and then, so that texts and bitmaps get decoded too.
        if (bytes.size() > 14 && draw() % 2)
            bytes[draw() % 14] = static_cast<BYTE>(draw() % 8);
        // Two rounds in three get 260 characters; the rest get 0 to 39, which brings in refusals
        // for lack of room and the zero-length buffer.
        const ULONG length = draw() % 3 ? 260 : draw() % 40;
        const rendered text = render_text(event, bytes, bytes.size(), length);
        // After a success the colour may be anything, so it is compared only when the call failed.
        if (FAILED(text.hr)) {
            EXPECT_EQ(text.colour, untouched);
        }
        // Holds for refused calls too: whatever the result, the buffer must end in a terminator
        // within its length. Writes past the buffer are caught by the guards inside render_text
        // and render_xml.
        EXPECT_NE(text.text, u"<unterminated>") << "event " << event;
        if (events[event - 1].xml) {
            EXPECT_NE(render_xml(event, bytes, bytes.size(), length).text, u"<unterminated>")
                << "event " << event;
        }
    }
}

} // namespace
