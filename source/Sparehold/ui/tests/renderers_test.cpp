// The renderers of the two restoration records over payloads written by hand: texts, XML and colours,
// short payloads and overlong messages refused with their sizes, a buffer too small, the message escaped in
// XML, and the plug-in's event table as panekit loads it.
#include "renderers.h"

#include <bandwidth_console/testing/payload.h>
#include <panekit/testing/plugin_kit.h>
#include <Sparehold/sparehold.h>
#include <krx/testing/build_file.h>

#include <win/guid.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using sparehold_console::events;

// Row numbers in the events table. The first test expects the plug-in to list its two kinds in
// this same order.
constexpr std::size_t restored = 0, failed = 1;

// GetErrorInfo hands over the thread's error object and clears it, so an error can be read once
// and doesn't leak into the next call. No error object, or one with a null description, gives an
// empty text. The description belongs to the caller and is freed after copying.
std::u16string error_text() {
    krx::com::com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return u"";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string out = text ? text : u"";
    SysFreeString(text);
    return out;
}

// Colour has a meaning only for colored; xml fills it with 0.
struct rendered {
    HRESULT hr;
    std::u16string text;  // what the buffer holds
    std::u16string error; // the error's text on failure
    COLORREF colour;
};

// The buffer has one unit more than the renderer is told of, filled with '#' like the rest, so a
// write past the given length shows. The colour starts at a value no renderer is expected to
// choose, which lets a test tell an untouched colour from one that was set.
rendered colored(std::size_t row, const payload& p, ULONG length = 512) {
    std::vector<WCHAR> text(length + 1, u'#');
    COLORREF chosen = 0x123456;
    const HRESULT hr = events[row].colored_text(events[row].kind, static_cast<ULONG>(p.bytes.size()),
                                                p.bytes.data(), text.data(), length, &chosen);
    EXPECT_EQ(text[length], u'#') << "written past the buffer";
    return {hr, text.data(), FAILED(hr) ? error_text() : u"", chosen};
}

// Same guard unit as in colored, without a colour.
rendered xml(std::size_t row, const payload& p, ULONG length = 512) {
    std::vector<WCHAR> text(length + 1, u'#');
    const HRESULT hr = events[row].xml(events[row].kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(),
                                       text.data(), length);
    EXPECT_EQ(text[length], u'#') << "written past the buffer";
    return {hr, text.data(), FAILED(hr) ? error_text() : u"", 0};
}

payload restoration(std::uint32_t a1, std::uint32_t p1, std::uint32_t a2, std::uint32_t p2) {
    payload p;
    p.u32(a1).u32(p1).u32(a2).u32(p2);
    return p;
}

payload failure(std::uint32_t code, std::u16string_view message) {
    payload p;
    p.u32(code).text(message);
    return p;
}

// Cuts each unit to one byte, which is faithful only for ASCII; the texts compared through it are
// ASCII.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(sparehold_console_renderers, the_table_has_two_kinds_with_their_labels_and_two_renderers_each) {
    const panekit::testing::ui_plugin& plugin = panekit::testing::ui_plugin::load(KRX_SPAREHOLD_CONSOLE);
    ASSERT_NE(plugin.module, nullptr);
    krx::com::com_ptr<IEnumEVENTUI> rows;
    ASSERT_EQ(plugin.enum_events(rows.put()), S_OK);
    EVENTUI row[3] = {};
    ULONG fetched = 0;
    // Three rows are asked for where two are expected: S_FALSE with two fetched proves that there
    // is no third.
    EXPECT_EQ(rows->Next(3, row, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const GUID kinds[] = {EVENT_SpareholdRestored, EVENT_SpareholdRestorationFailed};
    const std::u16string labels[] = {u"Redundant Device Restored", u"Device Restoration Failed"};
    for (ULONG i = 0; i < 2; ++i) {
        EXPECT_TRUE(IsEqualGUID(row[i].kind, kinds[i])) << i;
        EXPECT_EQ(std::u16string(row[i].label), labels[i]);
        EXPECT_NE(row[i].xml, nullptr);
        EXPECT_EQ(row[i].text, nullptr);
        EXPECT_NE(row[i].colored_text, nullptr);
    }
    krx::com::com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(plugin.enum_categories(categories.put()), S_OK);
    CATEGORYUI category{};
    // S_FALSE on the very first request means that the plug-in offers no categories. The count
    // pointer may be null because only one is asked for.
    EXPECT_EQ(categories->Next(1, &category, nullptr), S_FALSE);
}

TEST(sparehold_console_renderers, a_restoration_reads_as_ports_from_one_and_dotted_addresses) {
    const auto r = colored(restored, restoration(0x0A000005, 0, 0x0A000009, 3));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.text, u"Device failed on port #1 (10.0.0.5), restored on port #4 (10.0.0.9)");
    EXPECT_EQ(r.colour, 0x00FF00u);

    // The port 0xFFFFFFFF has to come out as 4294967296: adding one must be done in more than 32
    // bits, or it would wrap to 0.
    const auto x = xml(restored, restoration(0xC0A80A01, 0, 0x01020304, 0xFFFFFFFF));
    EXPECT_EQ(x.hr, S_OK);
    EXPECT_EQ(narrow(x.text), "<!-- Redundant Device Restored  -->\n"
                              "\t\t<FaultedAddress>192.168.10.1</FaultedAddress>\n"
                              "\t\t<FaultedPort>1</FaultedPort>\n"
                              "\t\t<BackupAddress>1.2.3.4</BackupAddress>\n"
                              "\t\t<BackupPort>4294967296</BackupPort>\n");
}

TEST(sparehold_console_renderers, a_failure_shows_its_message_and_the_xml_its_code_with_the_message_escaped) {
    const auto r = colored(failed, failure(0x80004005, u"timeout"));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.text, u"Device Restoration Failed: timeout");
    EXPECT_EQ(r.colour, 0x0080FFu);

    // Codes are written in upper-case hex without leading zeros, so 0 gives 0x0 and 0x1A stays
    // 0x1A. The message of 1023 units is the longest accepted; the next test has 1024 refused.
    const struct {
        std::uint32_t code;
        std::u16string message;
        std::string xml;
    } cases[] = {
        {0x80004005, u"timeout", "<error code='0x80004005'>timeout</error>\n"},
        {0, u"", "<error code='0x0'></error>\n"},
        {0x1A, u"a & b <c>", "<error code='0x1A'>a &amp; b &lt;c&gt;</error>\n"},
        {0xFFFFFFFF, std::u16string(1023, u'x'),
         "<error code='0xFFFFFFFF'>" + std::string(1023, 'x') + "</error>\n"},
    };
    for (const auto& c : cases) {
        // The default 512 units would be too few for the longest case: 25 for the opening tag,
        // 1023 for the message and 9 for the closing tag and newline make 1057.
        const auto x = xml(failed, failure(c.code, c.message), 2048);
        EXPECT_EQ(x.hr, S_OK) << narrow(x.error);
        EXPECT_EQ(narrow(x.text), c.xml);
    }
    // A terminator inside the message ends it.
    payload cut;
    // Built by hand: the code, a count of 3, then a, a zero and b. All three units are consumed,
    // yet the text shown stops at the zero.
    cut.u32(1).u16(3).u16(u'a').u16(0).u16(u'b');
    EXPECT_EQ(colored(failed, cut).text, u"Device Restoration Failed: a");
}

TEST(sparehold_console_renderers, short_payloads_and_long_messages_fail_with_their_sizes_and_no_colour) {
    // Each error gives the bytes wanted and the bytes left at the read that failed. Twelve bytes
    // satisfy three values and leave 0 for the fourth; in the short text 3 units need 6 bytes
    // where 2 are left. The last payload has no units after its count and still fails as an
    // overflow, so the count is checked before the bytes left.
    const struct {
        const char* what;
        std::size_t row;
        payload p;
        std::u16string error;
    } cases[] = {
        {"restored, 12 bytes", restored, payload{}.u32(1).u32(2).u32(3),
         u"An underflow occured, 4 was requested when only 0 was available."},
        {"restored, empty", restored, payload{},
         u"An underflow occured, 4 was requested when only 0 was available."},
        {"failed, 3 bytes", failed, payload{}.u8(1).u8(2).u8(3),
         u"An underflow occured, 4 was requested when only 3 was available."},
        {"failed, no length", failed, payload{}.u32(1).u8(2),
         u"An underflow occured, 2 was requested when only 1 was available."},
        {"failed, short text", failed, payload{}.u32(1).u16(3).u16(u'a'),
         u"An underflow occured, 6 was requested when only 2 was available."},
        {"failed, 1024 units", failed, payload{}.u32(1).u16(1024),
         u"An overflow occured, 1024 was requested when only 1025 was available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = colored(c.row, c.p);
        EXPECT_TRUE(FAILED(r.hr));
        // The helper fills the buffer with '#', so an empty text means that the renderer itself
        // put a terminator at the start.
        EXPECT_EQ(r.text, u"");
        EXPECT_EQ(r.colour, 0x123456u) << "no colour is set on failure";
        EXPECT_EQ(narrow(r.error), narrow(c.error));
        const auto x = xml(c.row, c.p);
        EXPECT_TRUE(FAILED(x.hr));
        EXPECT_EQ(x.text, u"");
    }
}

TEST(sparehold_console_renderers, a_piece_that_does_not_fit_fails_and_the_pieces_before_stay) {
    const payload p = restoration(0x0A000005, 0, 0x0A000009, 3);
    // Of 10 units one is kept for the terminator, which leaves 9, while the first piece, "Device
    // failed on port #", needs 23. A piece is written whole or not at all, so the text stays
    // empty.
    const auto small = colored(restored, p, 10);
    EXPECT_TRUE(FAILED(small.hr));
    EXPECT_EQ(small.text, u"");
    EXPECT_EQ(small.colour, 0x123456u);
    EXPECT_EQ(narrow(small.error), "An overflow occured, 23 was requested when only 9 was available.");
    // Room for the first two pieces only: "Device failed on port #" and "1".
    const auto cut = colored(restored, p, 26);
    EXPECT_TRUE(FAILED(cut.hr));
    EXPECT_EQ(cut.text, u"Device failed on port #1");
    // Null buffers and payloads.
    WCHAR text[8];
    // The size is right for the record, so only the null payload can be the reason for the
    // failure.
    EXPECT_EQ(events[restored].xml(events[restored].kind, 16, nullptr, text, 8), E_POINTER);
    // Here the text buffer and the colour are null. Four bytes are also too short for a failure
    // record, yet E_POINTER is the answer expected.
    EXPECT_EQ(events[failed].colored_text(events[failed].kind, 4, p.bytes.data(), nullptr, 8, nullptr),
              E_POINTER);
}

} // namespace
