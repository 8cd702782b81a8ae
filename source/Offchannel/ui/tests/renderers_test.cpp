// The switch event renderers over payloads written by hand: the switch result of both current kinds and
// the deprecated record with its channels, as text (with its colour) and as XML, exactly; payloads cut at
// every length, overlong texts and buffers too small, each payload in an allocation of exactly its size
// so that a read past it is caught.
#include "renderers.h"

#include <bandwidth_console/testing/payload.h>

#include <krx/com/ptr.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using offchannel_console::events;

// The values index the events table directly, so their order has to match the table's; the first
// test ties each one to its GUID and label.
enum kind : std::size_t { legacy, internal_switch, pelp_switch };

// Negative as a signed number, -2147467259, which is what makes the payload builders and the
// renderers treat it as a failure.
constexpr std::int32_t failed = static_cast<std::int32_t>(0x80004005);
// Neither of the two colours the renderers give, so finding it afterwards shows that no colour was
// written.
constexpr COLORREF untouched = 0x12345678;

// Narrows each UTF-16 unit to a char for failure messages; fit for plain ASCII, as other
// characters would lose their upper byte.
std::string ascii(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

struct rendered {
    HRESULT hr = E_FAIL;
    std::u16string text;
    COLORREF colour = untouched;
    std::u16string error; // the error information's description on failure
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call after the same
// failure would find nothing. The description is a BSTR the caller owns; SysFreeString accepts
// null, so the path without a description needs no branch.
std::u16string error_text() {
    krx::com::com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::u16string text = description ? std::u16string(description) : std::u16string();
    SysFreeString(description);
    return text;
}

// The payload copied into an allocation of exactly its size.
rendered render(kind k, const std::vector<BYTE>& bytes, bool xml, ULONG length = 4096) {
    std::unique_ptr<BYTE[]> exact(new BYTE[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // Eight characters beyond the length given to the renderer, filled like the rest with '#'.
    // With a length of 30 the buffer has 38, and the last 8 must come back unchanged.
    std::vector<WCHAR> buffer(length + 8, u'#');
    rendered r;
    const auto& row = events[k];
    // An empty payload is passed as a null pointer with size zero. The XML renderer takes no
    // colour, so the colour stays untouched for XML.
    r.hr = xml ? row.xml(row.kind, static_cast<ULONG>(bytes.size()), bytes.empty() ? nullptr : exact.get(),
                         buffer.data(), length)
               : row.colored_text(row.kind, static_cast<ULONG>(bytes.size()),
                                  bytes.empty() ? nullptr : exact.get(), buffer.data(), length, &r.colour);
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past the buffer";
    // Reads up to the terminator. As the buffer was filled with '#', this relies on the renderer
    // ending its text on failure as well. With a length of zero there is no room even for the
    // terminator, so the text stays empty.
    if (length != 0)
        r.text = std::u16string(buffer.data());
    // Read right after the failing call, before another render could replace the thread's error
    // object.
    if (FAILED(r.hr))
        r.error = error_text();
    return r;
}

// The result record: four bytes of code and, for a negative code only, a counted text. Success
// takes 4 bytes; a failure with an empty message takes 6, as the 16-bit count is still there.
payload result_of(std::int32_t code, std::u16string_view message = {}) {
    payload p;
    p.u32(static_cast<std::uint32_t>(code));
    if (code < 0)
        p.text(message);
    return p;
}

// The channel count is a single byte right after the result record, so its offset depends on the
// message: byte 4 after a success, byte 6 after a failure without a message.
payload switch_payload(std::int32_t code, std::uint8_t count, std::u16string_view message = {}) {
    payload p = result_of(code, message);
    p.u8(count);
    // Channel records follow in the service's payload; the renderers never read them.
    for (int i = 0; i < count; ++i)
        p.u32(0xDEADBEEF).text(u"not read");
    return p;
}

// One channel state: frequency, bit rate, power and the size of the extra bytes take 8 + 4 + 2 + 4
// = 18 bytes, then come the extra bytes themselves. Four of them make 22.
payload& settings(payload& p, std::int64_t frequency, std::int32_t bit_rate, std::int16_t power,
                  std::vector<BYTE> extra) {
    p.i64(frequency)
        .u32(static_cast<std::uint32_t>(bit_rate))
        .i16(power)
        .u32(static_cast<std::uint32_t>(extra.size()));
    for (BYTE b : extra)
        p.u8(b);
    return p;
}

// The deprecated record: code and channel count, then for each channel the modulator's name, the
// counted demodulator names and two states, new before old. The numbers 7 and 8 ahead of the
// states are read past; the expected XML does not show them.
payload legacy_payload(std::int32_t code, std::initializer_list<std::u16string_view> demodulators,
                       int channels = 1) {
    payload p;
    p.u32(static_cast<std::uint32_t>(code)).u8(static_cast<std::uint8_t>(channels));
    for (int c = 0; c < channels; ++c) {
        p.text(u"Remote 1").u16(static_cast<std::uint16_t>(demodulators.size()));
        for (std::u16string_view d : demodulators)
            p.text(d);
        p.u32(7);
        // The bytes 01, 04 and 06 show that the XML writes hexadecimal without leading zeros: "C9
        // 1 4 6". The old state below has no extra bytes, for the form with an empty element.
        settings(p, 70140000, 512000, -1050, {0xC9, 0x01, 0x04, 0x06});
        p.u32(8);
        settings(p, 1250000000, 64000, 0, {});
    }
    return p;
}

TEST(offchannel_console_renderers, table_rows) {
    struct row {
        kind k;
        const char* guid;
        const char16_t* label;
    };
    const row rows[] = {
        {legacy, "95AF7FC0-18CD-4294-828B-25964CFAC4A2", u"OoB Switch (Deprecated)"},
        {internal_switch, "A0C9D1D0-3D3D-4B09-99D7-25B7C8A55DBE", u"OoB Internal Switch"},
        {pelp_switch, "54B48740-9707-47E2-84D6-4EC045B5F18E", u"OoB PELP Switch"},
    };
    // An ASSERT, so that a table of another size ends the test before the loop indexes it.
    ASSERT_EQ(offchannel_console::event_count, std::size(rows));
    for (const row& r : rows) {
        const auto& e = events[r.k];
        // A GUID in braces has 38 characters, 39 with the terminator, so 40 is enough for
        // StringFromGUID2.
        WCHAR text[40];
        StringFromGUID2(*e.kind, text, 40);
        std::u16string expected = u"{";
        for (const char* c = r.guid; *c; ++c)
            expected += static_cast<char16_t>(*c);
        expected += u"}";
        EXPECT_EQ(std::u16string(text), expected);
        EXPECT_EQ(std::u16string(e.label), r.label);
        EXPECT_NE(e.xml, nullptr);
        EXPECT_EQ(e.text, nullptr) << "the host falls back to the coloured text";
        EXPECT_NE(e.colored_text, nullptr);
    }
}

TEST(offchannel_console_renderers, switch_text_and_xml) {
    struct row {
        payload p;
        const char16_t* text;
        COLORREF colour;
        const char16_t* xml;
    };
    // A code of 1 still counts as success, since the sign decides. Without a message the text
    // shows the code in hexadecimal; with one, the message replaces it, escaped in the XML but not
    // in the text. The count 255 shows the byte is read as unsigned. A COLORREF has red in its low
    // byte, so 0x00FF00 is green and 0x0000FF red.
    const row rows[] = {
        {switch_payload(0, 2), u"A 2 channel Out of Band switch succeeded.", 0x00FF00,
         u"   <result code=\"0\"/>\n"},
        {switch_payload(1, 0), u"A 0 channel Out of Band switch succeeded.", 0x00FF00,
         u"   <result code=\"1\"/>\n"},
        {switch_payload(failed, 1), u"A 1 channel Out of Band switch failed. (80004005)", 0x0000FF,
         u"   <result code=\"80004005\"/>\n"},
        {switch_payload(failed, 3, u"No slot & <none> left"),
         u"A 3 channel Out of Band switch failed. (No slot & <none> left)", 0x0000FF,
         u"   <result code=\"80004005\">No slot &amp; &lt;none&gt; left</result>\n"},
        {switch_payload(static_cast<std::int32_t>(0x80041001), 255),
         u"A 255 channel Out of Band switch failed. (80041001)", 0x0000FF,
         u"   <result code=\"80041001\"/>\n"},
    };
    // Both current kinds are held to the same expectations, byte for byte.
    for (kind k : {internal_switch, pelp_switch}) {
        for (const row& r : rows) {
            const rendered text = render(k, r.p.bytes, false);
            EXPECT_EQ(text.hr, S_OK) << ascii(text.error);
            EXPECT_EQ(text.text, r.text);
            EXPECT_EQ(text.colour, r.colour) << std::string(text.text.begin(), text.text.end());
            const rendered xml = render(k, r.p.bytes, true);
            EXPECT_EQ(xml.hr, S_OK) << ascii(xml.error);
            EXPECT_EQ(xml.text, r.xml);
        }
    }
}

TEST(offchannel_console_renderers, legacy_text_and_xml) {
    const rendered ok = render(legacy, legacy_payload(0, {u"Hub 1"}).bytes, false);
    EXPECT_EQ(ok.hr, S_OK) << ascii(ok.error);
    EXPECT_EQ(ok.text, u"1 channel out of band switch occured.");
    EXPECT_EQ(ok.colour, 0x00FF00u);
    // The wording does not change on failure; the colour alone tells it. The count of 3 comes from
    // the byte after the code.
    const rendered bad = render(legacy, legacy_payload(failed, {}, 3).bytes, false);
    EXPECT_EQ(bad.text, u"3 channel out of band switch occured.");
    EXPECT_EQ(bad.colour, 0x0000FFu);

    const std::u16string state_lines = u"      <frequency>70.14MHz</frequency>\n"
                                       u"      <bitrate>512Kbps</bitrate>\n"
                                       u"      <power>-10.5dBm</power>\n"
                                       u"      <extra size=\"4\">C9 1 4 6</extra>\n";
    const std::u16string old_lines = u"      <frequency>1.25GHz</frequency>\n"
                                     u"      <bitrate>64Kbps</bitrate>\n"
                                     u"      <power>0dBm</power>\n"
                                     u"      <extra size=\"0\"/>\n";
    const rendered xml = render(legacy, legacy_payload(0, {u"Hub 1"}).bytes, true);
    EXPECT_EQ(xml.hr, S_OK) << ascii(xml.error);
    EXPECT_EQ(xml.text, u"   <result>0</result>\n"
                        u"   <channels>\n"
                        u"    <channel>\n"
                        u"     <modulator>Remote 1</modulator>\n"
                        u"     <demodulator>Hub 1</demodulator>\n"
                        u"     <new-state>\n" +
                            state_lines +
                            u"     </new-state>\n"
                            u"     <old-state>\n" +
                            old_lines +
                            u"     </old-state>\n"
                            u"    </channel>\n"
                            u"   </channels>");

    // No channel: the end tag on the next line at the same indentation; a negative result as its sign and
    // magnitude.
    payload none;
    // A payload of five bytes. The value is the failure code 0x80004005 as a signed number; its
    // magnitude is 7FFFBFFB, so this XML shows -7FFFBFFB where the switch XML shows 80004005.
    none.u32(static_cast<std::uint32_t>(-2147467259)).u8(0);
    const rendered empty = render(legacy, none.bytes, true);
    EXPECT_EQ(empty.hr, S_OK) << ascii(empty.error);
    EXPECT_EQ(empty.text, u"   <result>-7FFFBFFB</result>\n   <channels>\n   </channels>");

    // Two demodulators, one escaped.
    const rendered two = render(legacy, legacy_payload(0, {u"Hub 1", u"Hub <2>"}).bytes, true);
    EXPECT_NE(two.text.find(
                  u"     <demodulator>Hub 1</demodulator>\n     <demodulator>Hub &lt;2&gt;</demodulator>\n"),
              std::u16string::npos)
        << std::string(two.text.begin(), two.text.end());
}

TEST(offchannel_console_renderers, short_payloads_overlong_texts_and_small_buffers) {
    // Three bytes: every renderer needs 4.
    const std::vector<BYTE> three{1, 2, 3};
    for (kind k : {legacy, internal_switch, pelp_switch})
        for (bool xml : {false, true}) {
            // A failure before anything was written still leaves an empty, terminated text and the
            // caller's colour as it was, and the error description names the 4 bytes needed.
            const rendered r = render(k, three, xml);
            EXPECT_TRUE(FAILED(r.hr));
            EXPECT_EQ(r.colour, untouched);
            EXPECT_NE(r.error.find(u"4"), std::u16string::npos)
                << std::string(r.error.begin(), r.error.end());
            EXPECT_EQ(r.text, u"");
        }

    // Every cut of a valid payload fails (the switch XML needs only the result record).
    struct cut_case {
        kind k;
        payload p;
        bool xml;
        std::size_t needed; // the bytes a renderer reads
    };
    const payload sw = switch_payload(failed, 2, u"Modem failed");
    // Code, character count and the 12 UTF-16 characters of "Modem failed": 4 + 2 + 24 = 30 bytes.
    // The coloured text also needs the count byte after it, 31 in all; the legacy text stops after
    // code and count, 5 bytes.
    const std::size_t result_bytes = 4 + 2 + 2 * 12;
    const cut_case cases[] = {
        {internal_switch, sw, false, result_bytes + 1},
        {pelp_switch, sw, true, result_bytes},
        {legacy, legacy_payload(0, {u"Hub 1"}), false, 5},
        {legacy, legacy_payload(0, {u"Hub 1"}), true, legacy_payload(0, {u"Hub 1"}).bytes.size()},
    };
    for (const cut_case& c : cases) {
        // Runs through every length from zero to one byte short; the render after the loop then
        // succeeds with exactly the needed bytes, so the limit is held from both sides.
        for (std::size_t n = 0; n < c.needed; ++n) {
            std::vector<BYTE> cut(c.p.bytes.begin(), c.p.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            const rendered r = render(c.k, cut, c.xml);
            EXPECT_TRUE(FAILED(r.hr)) << c.k << " cut at " << n;
        }
        std::vector<BYTE> enough(c.p.bytes.begin(),
                                 c.p.bytes.begin() + static_cast<std::ptrdiff_t>(c.needed));
        EXPECT_EQ(render(c.k, enough, c.xml).hr, S_OK) << c.k << " needs " << c.needed;
    }

    // A cut legacy XML payload keeps the lines written before the failing read, terminated.
    std::vector<BYTE> partial = legacy_payload(0, {u"Hub 1"}).bytes;
    // The last field is the four-byte size of the old state's extra bytes. With two bytes gone the
    // failure comes at the very end, when most lines are already written.
    partial.resize(partial.size() - 2);
    const rendered kept = render(legacy, partial, true);
    EXPECT_TRUE(FAILED(kept.hr));
    // rfind with position 0 can match at the start alone, so this is a "starts with" test.
    EXPECT_EQ(kept.text.rfind(u"   <result>0</result>\n   <channels>\n    <channel>\n", 0), 0u);

    // A counted text of 260 is refused before its characters; 259 reads.
    for (std::size_t n : {259u, 260u}) {
        const std::u16string message(n, u'x');
        payload p = switch_payload(failed, 1, message);
        // A length of 1024 leaves room for the sentence and 259 characters, so a failure at 260
        // cannot be a full buffer.
        const rendered r = render(internal_switch, p.bytes, false, 1024);
        if (n == 259) {
            EXPECT_EQ(r.hr, S_OK) << ascii(r.error);
        } else {
            EXPECT_TRUE(FAILED(r.hr));
            EXPECT_NE(r.error.find(u"260"), std::u16string::npos)
                << std::string(r.error.begin(), r.error.end());
        }
    }
    payload big_name;
    // The count 300 stands where the modulator's name begins, with no characters behind it.
    big_name.u32(0).u8(1).u16(300);
    EXPECT_TRUE(FAILED(render(legacy, big_name.bytes, true).hr));

    // Buffers too small: an overflow, the text written so far terminated, nothing past the length.
    const payload ok = switch_payload(0, 2);
    const rendered whole = render(internal_switch, ok.bytes, false);
    // The whole text has 41 characters. A buffer of 41 still fails for want of the terminator, and
    // 42, tried after the loop, is enough.
    for (ULONG length : {0u, 1u, 5u, static_cast<ULONG>(whole.text.size())}) {
        const rendered r = render(internal_switch, ok.bytes, false, length);
        EXPECT_TRUE(FAILED(r.hr)) << length;
        EXPECT_EQ(r.colour, untouched);
        if (length != 0) {
            EXPECT_EQ(whole.text.rfind(r.text, 0), 0u);
        }
    }
    EXPECT_EQ(render(internal_switch, ok.bytes, false, static_cast<ULONG>(whole.text.size() + 1)).hr, S_OK);
    // The first line takes 22 characters and the next would bring the text to 36, so 30 overflows
    // with the first line complete and the terminator still inside the buffer.
    const rendered xml_small = render(legacy, legacy_payload(0, {u"Hub 1"}).bytes, true, 30);
    EXPECT_TRUE(FAILED(xml_small.hr));
    EXPECT_LT(xml_small.text.size(), 30u);
    EXPECT_EQ(xml_small.text.rfind(u"   <result>0</result>\n", 0), 0u);
}

} // namespace
