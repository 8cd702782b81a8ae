// Event rendering: the built-in kinds, the fall-back among a row's renderers, labels and the kind
// enumerator.
#include "../src/rendering.h"

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace r = panekit::rendering;
using panekit::event_entry;
using panekit::generic_event_kind;
using panekit::status_event_kind;

// The entries of the built-in kinds as the loader files them.
const event_entry generic_entry{nullptr, nullptr, nullptr, &panekit::render_generic_event, u"Generic Event"};
// Like the generic entry, this one has a coloured renderer and null XML and text renderers, so the
// other two forms have to fall back to it.
const event_entry status_entry{nullptr, nullptr, nullptr, &panekit::render_status_event, u"Status Event"};

// Works on single UTF-16 units, so a character outside ASCII shows as one '?', or two for a
// surrogate pair. The text must be terminated, since the loop has no other end.
std::string utf8(const WCHAR* text) {
    std::string s;
    for (; *text; ++text)
        s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return s;
}

// The description of the error information the last call left, or "".
std::string last_error_description() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands the object over and clears it for the thread, so a description can be
    // read once per failed call.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "";
    BSTR description = nullptr;
    info->GetDescription(&description);
    info->Release();
    // GetDescription may leave a null string, which is read as empty; SysFreeString accepts null
    // too.
    std::string text = description ? utf8(description) : "";
    SysFreeString(description);
    return text;
}

// Payload builders, little-endian.
void put16(std::vector<BYTE>& bytes, std::uint16_t v) {
    // The cast keeps the low eight bits and the shift brings down the rest, so 0x0400 is stored as
    // 00 04.
    bytes.push_back(static_cast<BYTE>(v));
    bytes.push_back(static_cast<BYTE>(v >> 8));
}

// Builds a 16-bit count followed by the characters, with no terminator. The count is not compared
// with the text, which lets a case lie about it: generic(5, u"abc") announces five characters but
// carries 2 + 6 bytes.
std::vector<BYTE> generic(std::int16_t count, const std::u16string& text) {
    std::vector<BYTE> bytes;
    // A negative count keeps its bit pattern: -1 is stored as FF FF.
    put16(bytes, static_cast<std::uint16_t>(count));
    for (char16_t c : text)
        put16(bytes, c);
    return bytes;
}

// Builds a 32-bit code followed by the characters. There is no count, so the text runs to the end
// of the payload.
std::vector<BYTE> status(std::uint32_t code, const std::u16string& text) {
    std::vector<BYTE> bytes;
    // The low half goes first, which together with put16 makes the whole code little-endian:
    // 0x80000000 becomes 00 00 00 80.
    put16(bytes, static_cast<std::uint16_t>(code));
    put16(bytes, static_cast<std::uint16_t>(code >> 16));
    for (char16_t c : text)
        put16(bytes, c);
    return bytes;
}

// A marker for a colour nobody wrote. Its top byte is not zero, unlike that of the colours
// expected on success, so it cannot be mistaken for one of them.
constexpr COLORREF untouched = 0x12345678;

// One call of as_colored_text and what it must leave behind. The length is the room the renderer
// is told of, in characters and with the terminator included.
struct builtin_case {
    const char* what;
    std::vector<BYTE> payload;
    ULONG length;
    HRESULT hr;
    std::string text;        // what the buffer holds afterwards
    COLORREF colour;         // untouched on failure
    const char* description; // a part of the error's description, or null
};

void run(const builtin_case& c, const GUID& kind) {
    SCOPED_TRACE(c.what);
    // The buffer is eight characters larger than the renderer is told, and filled with '#', so a
    // write past the end shows up as a changed mark instead of corrupting memory.
    std::vector<WCHAR> buffer(c.length + 8, u'#');
    COLORREF colour = untouched;
    // A kind other than the generic one gets the status entry, so callers have to pass one of
    // these two kinds.
    const event_entry* row = kind == generic_event_kind ? &generic_entry : &status_entry;
    HRESULT hr = r::as_colored_text(row, kind, static_cast<ULONG>(c.payload.size()), c.payload.data(),
                                    buffer.data(), c.length, &colour);
    EXPECT_EQ(hr, c.hr);
    // utf8 stops at a terminator, so this also demands that a failed rendering leaves a terminated
    // buffer. With a length of zero there is no room for one and nothing to read.
    if (c.length > 0) {
        EXPECT_EQ(utf8(buffer.data()), c.text);
    }
    EXPECT_EQ(buffer[c.length], u'#'); // nothing past the caller's length
    EXPECT_EQ(colour, c.colour);
    // The description is checked right after the call, before another one can replace the thread's
    // error information.
    if (c.description) {
        EXPECT_NE(last_error_description().find(c.description), std::string::npos)
            << last_error_description();
    }
}

// The generic renderer writes the whole text or none of it. Three characters need a length of 4
// with the terminator; at 3 the call fails with an empty buffer. The largest accepted count is
// 1023: 1024 is refused although payload and buffer would hold it. A count of -1 is reported as
// the unsigned 4294967295. A count of 5 asks for 10 bytes where "abc" supplies 6.
TEST(builtin_rendering, generic_event_reads_a_bounded_counted_text) {
    const std::u16string long_text(1023, u'x');
    const builtin_case cases[] = {
        {"a short text", generic(3, u"abc"), 16, S_OK, "abc", r::white, nullptr},
        {"no text", generic(0, u""), 16, S_OK, "", r::white, nullptr},
        {"1023 characters", generic(1023, long_text), 1024, S_OK, std::string(1023, 'x'), r::white, nullptr},
        {"exactly the room left", generic(3, u"abc"), 4, S_OK, "abc", r::white, nullptr},
        {"one character too many: nothing written", generic(3, u"abc"), 3, DISP_E_EXCEPTION, "", untouched,
         "overflow"},
        {"a buffer of one character: empty", generic(0, u""), 1, S_OK, "", r::white, nullptr},
        {"a count of 1024", generic(1024, std::u16string(1024, u'x')), 2000, DISP_E_EXCEPTION, "", untouched,
         "1024 was requested when only 1025"},
        {"a negative count", generic(-1, u"abc"), 16, DISP_E_EXCEPTION, "", untouched,
         "4294967295 was requested when only 1025"},
        {"a count past the payload", generic(5, u"abc"), 16, DISP_E_EXCEPTION, "", untouched,
         "10 was requested when only 6"},
        {"a payload too short for the count", {0x01}, 16, DISP_E_EXCEPTION, "", untouched, "underflow"},
        {"no payload", {}, 16, DISP_E_EXCEPTION, "", untouched, "underflow"},
    };
    for (const auto& c : cases)
        run(c, generic_event_kind);
}

// Unlike the generic kind, a status text that does not fit leaves its beginning in the buffer
// while the call still fails and the colour stays unset. With a length of 3, "abc" leaves "ab" and
// the terminator; with 300, a text of 600 leaves 299 characters. Code 3 has the same colour as
// codes the renderer does not know.
TEST(builtin_rendering, status_event_colours_by_code_and_keeps_what_fits) {
    const builtin_case cases[] = {
        {"code 0", status(0, u"up"), 16, S_OK, "up", 0x00FF00, nullptr},
        {"code 1", status(1, u"down"), 16, S_OK, "down", 0x0000FF, nullptr},
        {"code 2", status(2, u"x"), 16, S_OK, "x", 0xC0C0C0, nullptr},
        {"code 3, as an unknown code", status(3, u"x"), 16, S_OK, "x", 0x0080FF, nullptr},
        {"code 4", status(4, u"x"), 16, S_OK, "x", 0xFFFFFF, nullptr},
        {"code 5", status(5, u"x"), 16, S_OK, "x", 0xFFFF80, nullptr},
        {"code 6", status(6, u"x"), 16, S_OK, "x", 0x80FFFF, nullptr},
        {"an unknown code", status(0x80000000, u"x"), 16, S_OK, "x", 0x0080FF, nullptr},
        {"an empty text", status(0, u""), 16, S_OK, "", 0x00FF00, nullptr},
        {"a last odd byte is no character",
         [] {
             // Four bytes of code, four of text and one more make nine; the ninth is half a
             // character and has to be dropped without an error.
             auto p = status(0, u"ab");
             p.push_back('c');
             return p;
         }(),
         16, S_OK, "ab", 0x00FF00, nullptr},
        {"characters that fit stay", status(0, u"abc"), 3, DISP_E_EXCEPTION, "ab", untouched, "overflow"},
        {"a buffer of one character", status(0, u"a"), 1, DISP_E_EXCEPTION, "", untouched, "overflow"},
        {"a code cut short", {0, 0, 0}, 16, DISP_E_EXCEPTION, "", untouched, "underflow"},
        {"a text of several pieces", status(1, std::u16string(600, u'y')), 601, S_OK, std::string(600, 'y'),
         0x0000FF, nullptr},
        {"the characters of several pieces that fit", status(1, std::u16string(600, u'y')), 300,
         DISP_E_EXCEPTION, std::string(299, 'y'), untouched, "1 was requested when only 0"},
    };
    for (const auto& c : cases)
        run(c, status_event_kind);
}

// Renderers that say which of them ran.
HRESULT xml_renderer(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG) {
    // Eight bytes are three characters of two bytes each plus the terminator.
    std::memcpy(buffer, u"xml", 8);
    return S_OK;
}
// Answers S_FALSE instead of S_OK, so a case can tell whether the export returns the renderer's
// own result.
HRESULT text_renderer(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG) {
    std::memcpy(buffer, u"text", 10);
    return S_FALSE; // passed on unchanged
}
HRESULT colored_renderer(const GUID* kind, ULONG, const BYTE*, WCHAR* buffer, ULONG, COLORREF* colour) {
    // Fourteen bytes: six characters and the terminator.
    std::memcpy(buffer, u"colour", 14);
    *colour = kind->Data1; // proves the kind reached it
    return S_OK;
}

// XML takes the XML renderer if there is one and otherwise makes do with a text or coloured one.
// Text prefers the text renderer, then the coloured one, and does not use an XML renderer: that
// row gives E_NOTIMPL. Coloured text uses the coloured renderer, or the text renderer with white
// as the colour. With no row at all, XML and text return E_FAIL, while the coloured form raises an
// exception result.
TEST(rendering_dispatch, falls_back_in_each_exports_order) {
    constexpr GUID kind = krx::guid("00000042-0000-0000-0000-000000000001");
    // The renderers stand in the order XML, text, coloured; a null one means that the row does not
    // offer that form.
    const event_entry all{nullptr, &xml_renderer, &text_renderer, &colored_renderer, u"all"};
    const event_entry text_only{nullptr, nullptr, &text_renderer, nullptr, u"text"};
    const event_entry colored_only{nullptr, nullptr, nullptr, &colored_renderer, u"colour"};
    const event_entry xml_only{nullptr, &xml_renderer, nullptr, nullptr, u"xml"};
    enum form { xml, text, colored };
    // The XML and text exports take no colour argument, so their rows expect the marker even when
    // the coloured renderer ran for them.
    struct dispatch_case {
        const char* what;
        form export_form;
        const event_entry* row;
        HRESULT hr;
        const char* text;
        COLORREF colour;
    };
    const dispatch_case cases[] = {
        {"XML from an XML renderer", xml, &all, S_OK, "xml", untouched},
        {"XML from a text renderer", xml, &text_only, S_FALSE, "text", untouched},
        {"XML from a coloured renderer", xml, &colored_only, S_OK, "colour", untouched},
        {"text from a text renderer", text, &all, S_FALSE, "text", untouched},
        {"text from a coloured renderer", text, &colored_only, S_OK, "colour", untouched},
        {"text with an XML renderer only", text, &xml_only, E_NOTIMPL, "", untouched},
        {"coloured from a coloured renderer", colored, &all, S_OK, "colour", 0x42},
        {"coloured from a text renderer: white", colored, &text_only, S_FALSE, "text", r::white},
        {"XML of an unknown kind", xml, nullptr, E_FAIL, "", untouched},
        {"text of an unknown kind", text, nullptr, E_FAIL, "", untouched},
        {"coloured of an unknown kind", colored, nullptr, DISP_E_EXCEPTION, "", untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer starts zeroed, so a call that writes nothing reads as an empty text.
        WCHAR buffer[16] = {};
        COLORREF colour = untouched;
        const BYTE payload[1] = {0};
        HRESULT hr = c.export_form == xml ? r::as_xml(c.row, kind, 1, payload, buffer, 16)
                     : c.export_form == text
                         ? r::as_text(c.row, kind, 1, payload, buffer, 16)
                         : r::as_colored_text(c.row, kind, 1, payload, buffer, 16, &colour);
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(utf8(buffer), c.text);
        EXPECT_EQ(colour, c.colour);
    }
    // The failing call is made once more by itself so that the error information read next surely
    // comes from it. A null payload of size zero is enough, as there is no row to render with.
    WCHAR buffer[16] = {};
    COLORREF colour = untouched;
    ASSERT_EQ(r::as_colored_text(nullptr, kind, 0, nullptr, buffer, 16, &colour), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_description(), "Unknown event type.");
}

TEST(rendering_dispatch, builtin_kinds_render_three_ways) {
    struct builtin {
        const event_entry* row;
        GUID kind;
        std::vector<BYTE> payload;
    };
    // The same text in both layouts: the generic payload is a count of 2 and four bytes of text,
    // six in all; the status payload has a four-byte code in front and takes eight.
    const builtin kinds[] = {{&generic_entry, generic_event_kind, generic(2, u"hi")},
                             {&status_entry, status_event_kind, status(0, u"hi")}};
    for (const auto& [row, kind, bytes] : kinds) {
        SCOPED_TRACE(utf8(row->label));
        WCHAR buffer[16] = {};
        COLORREF colour = untouched;
        const auto size = static_cast<ULONG>(bytes.size());
        EXPECT_EQ(r::as_xml(row, kind, size, bytes.data(), buffer, 16), S_OK);
        EXPECT_EQ(utf8(buffer), "hi");
        EXPECT_EQ(r::as_text(row, kind, size, bytes.data(), buffer, 16), S_OK);
        EXPECT_EQ(utf8(buffer), "hi");
        EXPECT_EQ(r::as_colored_text(row, kind, size, bytes.data(), buffer, 16, &colour), S_OK);
        EXPECT_EQ(utf8(buffer), "hi");
        // The exact colour differs between the kinds and is checked in the tests above; here it
        // matters that one was set.
        EXPECT_NE(colour, untouched);
    }
}

// The length counts the terminator. "Generic Event" has 13 characters, so 14 holds it whole, 13
// cuts it to "Generic Even" and 1 leaves room for the terminator alone. A length of zero or less
// is refused and the buffer is left as it was.
TEST(rendering_labels, copy_at_most_the_length_and_always_terminate) {
    const event_entry& row = generic_entry;
    struct label_case {
        int length;
        HRESULT hr;
        const char* text;
    };
    const label_case cases[] = {
        {64, S_OK, "Generic Event"}, {14, S_OK, "Generic Event"}, {13, S_OK, "Generic Even"}, {1, S_OK, ""},
        {0, E_INVALIDARG, "#"},      {-1, E_INVALIDARG, "#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        WCHAR buffer[65];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // Ends the text for the refused lengths, where label writes no terminator and utf8 would
        // otherwise run off the array.
        buffer[64] = 0;
        EXPECT_EQ(r::label(&row, buffer, c.length), c.hr);
        // Comparing the beginning suits both outcomes: after a refusal the buffer still holds 64
        // marks, of which the first is checked.
        EXPECT_EQ(utf8(buffer).substr(0, std::strlen(c.text)), c.text);
        // On success the whole text must match, which also proves that the terminator was written
        // in the right place.
        if (c.hr == S_OK) {
            EXPECT_EQ(utf8(buffer), c.text);
        }
    }
    WCHAR buffer[8];
    EXPECT_EQ(r::label(nullptr, buffer, 8), E_FAIL);
}

// Follows one enumerator over three kinds. Next and Skip return S_OK when they got through the
// full count and S_FALSE when the end came first; a clone starts at the position its source had
// and then moves independently.
TEST(rendering_kinds, the_enumerator_copies_the_kinds_and_clones_keep_the_position) {
    std::vector<GUID> kinds = {generic_event_kind, status_event_kind,
                               krx::guid("00000042-0000-0000-0000-000000000003")};
    IEnumGUID* e = nullptr;
    ASSERT_EQ(r::enumerate_kinds(kinds, &e), S_OK);
    kinds.clear(); // the enumerator holds its own copy

    GUID got[4] = {};
    ULONG fetched = 99;
    // A null array is refused, and without moving on: the next call still returns the first kind.
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_UNEXPECTED);
    EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], generic_event_kind);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);

    IEnumGUID* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // The original has handed out one kind, so the clone begins with the second.
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], status_event_kind);
    EXPECT_EQ(fetched, 1u);
    // Four are asked for and one is left: it is delivered, the count says 1 and the result is
    // S_FALSE.
    EXPECT_EQ(clone->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    clone->Release();

    // The original kept its own position; the count to fill is optional.
    EXPECT_EQ(e->Next(2, got, nullptr), S_OK);
    EXPECT_EQ(got[0], status_event_kind);
    // The two kinds just fetched were the last, so there is nothing left to skip.
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    // Skipping exactly the three kinds still counts as success; the end is first noticed by the
    // call after it.
    EXPECT_EQ(e->Skip(3), S_OK);
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    e->Release();

    IEnumGUID* empty = nullptr;
    // An empty list is reported as S_FALSE but still yields a working enumerator, which the caller
    // has to release.
    EXPECT_EQ(r::enumerate_kinds({}, &empty), S_FALSE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Next(1, got, &fetched), S_FALSE);
    empty->Release();
}

} // namespace
