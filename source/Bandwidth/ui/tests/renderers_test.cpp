// The database event renderers over payloads written by hand from the record layout: every operation code
// of both kinds, every property of every object, texts and XML exactly; payloads cut at every length,
// counts larger than the bytes present and buffers too small, each payload in an allocation of exactly its
// size so that a read past it is caught.
#include "renderers.h"

#include <bandwidth/database_record.h>
#include <bandwidth_console/testing/payload.h>
#include <Bandwidth/bandwidth_naming.h>

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using bandwidth_console::events;

using bandwidth_console::testing::payload;

// Starts a record with its 32-bit operation code; the calls chained to it append the fields in
// order. The result is a temporary, so a bare op(12) cannot be passed to the record helpers below,
// which take a payload by non-const reference. That is why the tests keep named payloads for them.
payload op(std::uint32_t code) {
    return payload{}.u32(code);
}

// The records, as the server writes them.
payload& up_converter(payload& p, std::u16string_view name, std::uint32_t inversion,
                      std::int64_t if_reference, std::int64_t rf_reference, std::int64_t bandwidth,
                      std::int16_t power_limit) {
    // Appends to p in place and returns the same payload, so a second call on one payload would
    // add a second record behind the first. The order is that of the record, and the renderers
    // print the fields in it too. The power limit counts hundredths: 2575 is shown as 25.75dBm and
    // -1 as -0.01dBm.
    return p.text(name).u32(inversion).i64(if_reference).i64(rf_reference).i64(bandwidth).i16(power_limit);
}
payload& down_converter(payload& p, std::u16string_view name, std::uint32_t inversion,
                        std::int64_t if_reference, std::int64_t rf_reference, std::int64_t bandwidth) {
    // The up-converter's fields without the power limit at the end, so a reader that mixed the two
    // up would be two bytes off.
    return p.text(name).u32(inversion).i64(if_reference).i64(rf_reference).i64(bandwidth);
}
payload& transponder(payload& p, std::u16string_view name) {
    // The fixed values read back as -18MHz-18MHz, 2.3GHz and -12.5dBm; only the name varies
    // between cases. The range is two 64-bit end points, the gain-attenuation a 16-bit count of
    // hundredths.
    return p.text(name).range(-18000000, 18000000).i64(2300000000).i16(-1250);
}
payload& satellite(payload& p, std::u16string_view name) {
    // Everything after the name is fixed, so the expected texts of satellites share one tail. The
    // six location parts are shown as two groups of three, 12:5'30" and 200:0'59".
    return p.text(name)
        .text(u"Op")
        .text(u"c@d")
        .i64(14250000000)
        .i64(2300000000)
        .i64(1500)
        .i64(0)
        .location(12, 5, 30, 200, 0, 59);
}

payload defaults_up_converter_created() {
    // A created record carries a 32-bit binding, here 7, between the code and the fields; a
    // destroyed record has none. The text rendering reads the binding without showing it, while
    // the XML has an element for it.
    payload p = op(11).u32(7);
    return up_converter(p, u"Upconverter 14.25GHz<-1.2GHz", 0, 1200000000, 14250000000, 500000000, 0);
}

// The colour each rendering starts with. Finding it afterwards shows that the call did not write
// the colour, which is what a failure must leave.
constexpr COLORREF untouched = 0x12345678;

// What one call left behind: its result, the text in the buffer even when it failed, and the
// colour. XML calls are given no colour, so theirs stays at the starting value.
struct rendered {
    HRESULT hr;
    std::u16string text;
    COLORREF colour = untouched;
};

// The text up to its terminator, looked for within the buffer's length only.
std::u16string terminated_text(const std::vector<WCHAR>& buffer, std::size_t length) {
    // The search stops at the length given to the renderer, so a zero among the guards behind it
    // cannot pass for a terminator.
    for (std::size_t i = 0; i < length; ++i)
        if (buffer[i] == 0)
            return std::u16string(buffer.data(), i);
    // A buffer without a terminator yields a marker that matches no expected text, so the
    // comparison in the test reports it. With a length of zero there was no room for a terminator,
    // and the text counts as empty.
    return length ? u"<unterminated>" : u"";
}

// The values are subscripts into events, so their order must be that of its rows; the last test
// checks both rows. The enumeration is unscoped so that it converts to a subscript without a cast.
enum kind : std::size_t { current = 0, deprecated = 1 };

// Renders the first size bytes, copied into an allocation of exactly that size, into a buffer of length
// characters followed by guards that must survive.
template <class Render>
rendered render(const payload& p, std::size_t size, ULONG length, Render&& call) {
    // A size of zero passes a null pointer. The tests expect that to be answered as a payload that
    // is too short, DISP_E_EXCEPTION, whereas a null pointer with a count of four must give
    // E_POINTER.
    std::unique_ptr<BYTE[]> exact(size ? new BYTE[size] : nullptr);
    // size must not exceed the bytes in p, since the end of the copied part is computed from it
    // unchecked.
    std::copy(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
    // Eight guard characters follow the usable part. They also keep data() from being null when
    // length is zero, so such a call tests the lack of room and not the check for null pointers.
    std::vector<WCHAR> buffer(length + 8, u'#');
    rendered r{};
    // The renderer is told length, not the size of the vector, and so knows nothing of the guards.
    r.hr = call(static_cast<ULONG>(size), exact.get(), buffer.data(), length, &r.colour);
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past the buffer";
    // The text is taken whatever the result was, because the failure tests check how much had been
    // written before the error.
    r.text = terminated_text(buffer, length);
    return r;
}

// Renders the first size bytes of p as text through the row of the given kind. The separate size
// lets a test cut a payload without building another one; the default length has room for the
// longest text in the tables.
rendered text_cut(kind k, const payload& p, std::size_t size, ULONG length = 1024) {
    const auto& row = events[k];
    // The row's function receives the row's own kind as its first argument, which is how it learns
    // which of the two record forms to read. The lambda adds that argument to the ones render
    // supplies.
    return render(p, size, length, [&](ULONG n, const BYTE* bytes, WCHAR* out, ULONG room, COLORREF* colour) {
        return row.colored_text(row.kind, n, bytes, out, room, colour);
    });
}
// The whole payload, for the cases that are not about cutting.
rendered text_of(kind k, const payload& p, ULONG length = 1024) {
    return text_cut(k, p, p.bytes.size(), length);
}

// The counterpart for XML, with twice the default room because its markup makes it longer than the
// text.
rendered xml_cut(kind k, const payload& p, std::size_t size, ULONG length = 2048) {
    const auto& row = events[k];
    // The colour parameter stays unnamed: the XML function has no such argument.
    return render(p, size, length, [&](ULONG n, const BYTE* bytes, WCHAR* out, ULONG room, COLORREF*) {
        return row.xml(row.kind, n, bytes, out, room);
    });
}
rendered xml_of(kind k, const payload& p, ULONG length = 2048) {
    return xml_cut(k, p, p.bytes.size(), length);
}

// Narrows the text for comparison with plain literals: ASCII units are kept and any other unit
// becomes a question mark, so a surrogate pair turns into two. That is enough here because the
// expected texts are ASCII.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The description of the error information the last failing call set.
std::string error_text() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so one failure can be read
    // once; a second call would end here. The tests therefore read it right after the rendering it
    // belongs to. When streamed into an assertion, it is called only if that assertion fails.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "<no error information>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    // The description is copied before its string is freed. A null description gets its own
    // wording, so it can be told from an empty one.
    std::string text = description ? utf8(description) : "<no description>";
    // SysFreeString accepts null, so the case without a description needs no branch.
    SysFreeString(description);
    // GetErrorInfo passed a reference to the caller, which is given back here.
    info->Release();
    return text;
}

// A payload, the kind of row that renders it and the full text expected, compared exactly.
struct text_case {
    const char* what;
    kind k;
    payload p;
    const char* want;
};

TEST(bandwidth_console_renderers, text_of_every_creation_and_destruction) {
    // These hold what precedes the fields: the code, and for a creation also the binding. The
    // helper calls in the table append the rest and the row copies the result, so each payload
    // serves one row.
    payload up = op(12);
    payload down_created = op(13).u32(1);
    payload down_destroyed = op(14);
    payload transponder_created = op(18).u32(3);
    payload transponder_destroyed = op(19);
    payload satellite_created = op(21).u32(9);
    payload satellite_destroyed = op(22);
    // A second payload of code 22 rather than a reuse of the one above, which already holds a full
    // record by the time this one is filled.
    payload deprecated_satellite = op(22);
    payload deprecated_up = op(11).u32(2);
    payload deprecated_down = op(14);
    // Frequencies are shown in the largest unit that leaves at least one whole, with no trailing
    // zeros: 999 is 999Hz, 1000500 is 1.0005MHz and 14000001500 is 14.0000015GHz. Inversion 0 is
    // Normal, 1 is Inverted, and the 2 used here gives (invalid) without failing the record.
    // Deprecated rows read fields they do not show, such as a converter's name, because the fields
    // behind them could not be found otherwise.
    const text_case cases[] = {
        {"the defaults' up-converter", current, defaults_up_converter_created(),
         "'up-converter' created: name = Upconverter 14.25GHz<-1.2GHz, inversion = Normal, if-reference = "
         "1.2GHz, rf-reference = 14.25GHz, bandwidth = 500MHz, power-limit = 0dBm"},
        {"up-converter destroyed", current, up_converter(up, u"UC", 1, 950000000, -1, 36000000, -1),
         "'up-converter' destroyed: name = UC, inversion = Inverted, if-reference = 950MHz, rf-reference = "
         "-1Hz, bandwidth = 36MHz, power-limit = -0.01dBm"},
        {"down-converter created", current,
         down_converter(down_created, u"Downconverter 1.2GHz<-12.275GHz", 0, 1200000000, 12275000000,
                        500000000),
         "'down-converter' created: name = Downconverter 1.2GHz<-12.275GHz, inversion = Normal, if-reference "
         "= 1.2GHz, rf-reference = 12.275GHz, bandwidth = 500MHz"},
        {"down-converter destroyed, inversion out of its labels", current,
         down_converter(down_destroyed, u"", 2, 0, 999, 1000500),
         "'down-converter' destroyed: name = , inversion = (invalid), if-reference = 0Hz, rf-reference = "
         "999Hz, bandwidth = 1.0005MHz"},
        {"pool created", current, op(2).u32(5).range(-500000, 500000),
         "'pool' created: range = -500KHz-500KHz"},
        {"pool destroyed", current, op(3).range(14000000000, 14000001500),
         "'pool' destroyed: range = 14GHz-14.0000015GHz"},
        {"transponder created", current, transponder(transponder_created, u"T1"),
         "'transponder' created: name = T1, range = -18MHz-18MHz, translation = 2.3GHz, gain-attenuation = "
         "-12.5dBm"},
        {"transponder destroyed", current, transponder(transponder_destroyed, u"T2"),
         "'transponder' destroyed: name = T2, range = -18MHz-18MHz, translation = 2.3GHz, gain-attenuation "
         "= -12.5dBm"},
        {"antenna created", current,
         op(16)
             .u32(4)
             .text(u"Dish")
             .text(u"Ops")
             .text(u"Desk")
             .i16(300)
             .ranges({{10000000000, 12000000000}, {1, 2}})
             .ranges({}),
         "'antenna' created: name = Dish, operator = Ops, contact = Desk, rx-gain = 3dB, visibility = "
         "10GHz-12GHz, 1Hz-2Hz, bw-restriction = "},
        {"antenna destroyed with an empty visibility", current,
         op(17).text(u"D").text(u"").text(u"").i16(-350).ranges({}).ranges({{-5, 5}}),
         "'antenna' destroyed: name = D, operator = , contact = , rx-gain = -3.5dB, visibility = , "
         "bw-restriction = -5Hz-5Hz"},
        {"satellite created", current, satellite(satellite_created, u"Sat"),
         "'satellite' created: name = Sat, operator = Op, contact = c@d, tx-rf-center = 14.25GHz, "
         "translation = 2.3GHz, optimal-fit-threshold = 1.5KHz, minimum-fragment-size = 0Hz, location = "
         "12:5'30\",200:0'59\""},
        {"satellite destroyed, markup kept as it is", current, satellite(satellite_destroyed, u"a<b&c"),
         "'satellite' destroyed: name = a<b&c, operator = Op, contact = c@d, tx-rf-center = 14.25GHz, "
         "translation = 2.3GHz, optimal-fit-threshold = 1.5KHz, minimum-fragment-size = 0Hz, location = "
         "12:5'30\",200:0'59\""},
        {"deprecated up-converter: the name read, not shown", deprecated,
         up_converter(deprecated_up, u"hidden", 1, 1200000000, 14250000000, 500000000, 2575),
         "'up-converter' created: inversion = Inverted, if-reference = 1.2GHz, rf-reference = 14.25GHz, "
         "bandwidth = 500MHz, power-limit = 25.75dBm"},
        {"deprecated down-converter", deprecated, down_converter(deprecated_down, u"hidden", 0, 1, 2, 3),
         "'down-converter' destroyed: inversion = Normal, if-reference = 1Hz, rf-reference = 2Hz, bandwidth "
         "= 3Hz"},
        {"deprecated antenna: the range lists read, not shown", deprecated,
         op(16).u32(4).text(u"Dish").text(u"Ops").text(u"Desk").i16(300).ranges({{1, 2}}).ranges({{3, 4}}),
         "'antenna' created: name = Dish, operator = Ops, contact = Desk, rx-gain = 3dB"},
        {"deprecated pool", deprecated, op(2).u32(1).range(-1000000, 1000000),
         "'pool' created: range = -1MHz-1MHz"},
        {"deprecated satellite", deprecated, satellite(deprecated_satellite, u"Old"),
         "'satellite' destroyed: name = Old, operator = Op, contact = c@d, tx-rf-center = 14.25GHz, "
         "translation = 2.3GHz, optimal-fit-threshold = 1.5KHz, minimum-fragment-size = 0Hz, location = "
         "12:5'30\",200:0'59\""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered r = text_of(c.k, c.p);
        // Stops the whole test at the first rendering that fails, since the text left by a failure
        // would say little about the case.
        ASSERT_EQ(r.hr, S_OK) << error_text();
        EXPECT_EQ(utf8(r.text), c.want);
        // Success sets the same colour for both kinds and for every operation in the table.
        EXPECT_EQ(r.colour, bandwidth_console::light_cyan);
    }
}

TEST(bandwidth_console_renderers, strings_stop_at_their_first_zero_unit) {
    // The explicit length of 5 keeps the zero and the two units behind it; built from the literal
    // alone, the string would end at "ab".
    const std::u16string with_zero(u"ab\0cd", 5);
    payload transponder_created = op(18).u32(3);
    transponder(transponder_created, with_zero);
    // The range and the values after it still come out right, so the reader must move on by the
    // count stored with the text, five units, and not by the two it shows.
    EXPECT_EQ(
        utf8(text_of(current, transponder_created).text),
        "'transponder' created: name = ab, range = -18MHz-18MHz, translation = 2.3GHz, gain-attenuation = "
        "-12.5dBm");
    // The XML has to end the name at the same place, or a zero unit would cut the fragment short
    // for whoever reads it as a terminated string.
    EXPECT_EQ(utf8(xml_of(current, transponder_created).text),
              "   <type>transponder-created</type>\n   <binding>3</binding><name>ab</name><range>-18MHz-18MHz"
              "</range><translation>2.3GHz</translation><gain-attenuation>-12.5dBm</gain-attenuation>");
}

TEST(bandwidth_console_renderers, text_of_insertions_and_removals_reads_no_more) {
    const struct {
        std::uint32_t code;
        const char* want;
    } cases[] = {
        {5, "'modulator' inserted"},
        {6, "'modulator' removed"},
        {8, "'demodulator' inserted"},
        {9, "'demodulator' removed"},
    };
    for (const auto& c : cases) {
        for (kind k : {current, deprecated}) {
            SCOPED_TRACE(c.code);
            // Four bytes, the code alone, are a complete payload for these operations.
            const rendered bare = text_of(k, op(c.code));
            ASSERT_EQ(bare.hr, S_OK) << error_text();
            EXPECT_EQ(utf8(bare.text), c.want);
            // A name of 600 units behind the code must change nothing: it is neither shown nor
            // checked.
            const rendered named = text_of(k, op(c.code).text(std::u16string(600, u'm')));
            ASSERT_EQ(named.hr, S_OK) << error_text();
            EXPECT_EQ(utf8(named.text), c.want);
        }
    }
}

TEST(bandwidth_console_renderers, text_of_every_property_change_of_both_kinds) {
    // A change list is a row of entries, each a property number in one byte followed by the old
    // and the new value, and a zero byte ends it. A separator is written between any two entries,
    // even where one prints nothing: the numbers 7, 1, 2 give "Changed ", then " and, ", the range
    // change, " and, " and the full stop. An unknown number is one byte long, so the next byte is
    // taken as the next number.
    const text_case cases[] = {
        {"pool range", current, op(0).u8(1).range(-500000, 500000).range(-1000000, 1000000).u8(0),
         "Changed the property 'range' from '-500KHz-500KHz' to '-1MHz-1MHz'."},
        {"an empty list", current, op(0).u8(0), "Changed ."},
        {"transponder", current,
         op(1)
             .u8(1)
             .text(u"T1")
             .text(u"T2")
             .u8(2)
             .range(-1, 1)
             .range(-2, 2)
             .u8(3)
             .i64(0)
             .i64(-2300000000)
             .u8(4)
             .i16(0)
             .i16(-1250)
             .u8(0),
         "Changed the property 'name' from 'T1' to 'T2' and, the property 'range' from '-1Hz-1Hz' to "
         "'-2Hz-2Hz' and, the property 'translation' from '0Hz' to '-2.3GHz' and, the property "
         "'gain-attenuation' from '0dBm' to '-12.5dBm'."},
        {"up-converter", current,
         op(4)
             .u8(1)
             .text(u"UC1")
             .text(u"UC2")
             .u8(2)
             .u32(0)
             .u32(1)
             .u8(3)
             .i64(1200000000)
             .i64(950000000)
             .u8(4)
             .i64(14250000000)
             .i64(14000000000)
             .u8(5)
             .i64(500000000)
             .i64(36000000)
             .u8(6)
             .i16(0)
             .i16(1000)
             .u8(0),
         "Changed the property 'name' from 'UC1' to 'UC2' and, the property 'inversion' from 'Normal' to "
         "'Inverted' and, the property 'if-reference' from '1.2GHz' to '950MHz' and, the property "
         "'rf-reference' from '14.25GHz' to '14GHz' and, the property 'bandwidth' from '500MHz' to '36MHz' "
         "and, the property 'power-limit' from '0dBm' to '10dBm'."},
        {"down-converter", current,
         op(7)
             .u8(1)
             .text(u"D1")
             .text(u"D2")
             .u8(2)
             .u32(1)
             .u32(7)
             .u8(3)
             .i64(1)
             .i64(2)
             .u8(4)
             .i64(3)
             .i64(4)
             .u8(5)
             .i64(5)
             .i64(6)
             .u8(0),
         "Changed the property 'name' from 'D1' to 'D2' and, the property 'inversion' from 'Inverted' to "
         "'(invalid)' and, the property 'if-reference' from '1Hz' to '2Hz' and, the property 'rf-reference' "
         "from '3Hz' to '4Hz' and, the property 'bandwidth' from '5Hz' to '6Hz'."},
        {"antenna", current,
         op(10)
             .u8(1)
             .text(u"A")
             .text(u"B")
             .u8(2)
             .text(u"o1")
             .text(u"o2")
             .u8(3)
             .text(u"c1")
             .text(u"c2")
             .u8(4)
             .i16(0)
             .i16(1)
             .u8(5)
             .ranges({})
             .ranges({{1000, 2000}, {3000, 4000}})
             .u8(6)
             .ranges({{1, 2}})
             .ranges({})
             .u8(0),
         "Changed the property 'name' from 'A' to 'B' and, the property 'operator' from 'o1' to 'o2' and, "
         "the property 'contact' from 'c1' to 'c2' and, the property 'rx-gain' from '0dB' to '0.01dB' and, "
         "the property 'visibility' from '' to '1KHz-2KHz, 3KHz-4KHz' and, the property 'bw-restriction' "
         "from '1Hz-2Hz' to ''."},
        {"satellite", current,
         op(15)
             .u8(1)
             .text(u"S1")
             .text(u"S2")
             .u8(2)
             .text(u"")
             .text(u"op")
             .u8(3)
             .text(u"x")
             .text(u"y")
             .u8(4)
             .i64(14250000000)
             .i64(14500000000)
             .u8(5)
             .i64(2300000000)
             .i64(0)
             .u8(6)
             .i64(0)
             .i64(1000)
             .u8(7)
             .i64(0)
             .i64(1000000)
             .u8(8)
             .location(0, 0, 0, 0, 0, 0)
             .location(1, 2, 3, 4, 5, 6)
             .u8(0),
         "Changed the property 'name' from 'S1' to 'S2' and, the property 'operator' from '' to 'op' and, "
         "the "
         "property 'contact' from 'x' to 'y' and, the property 'tx-rf-center' from '14.25GHz' to '14.5GHz' "
         "and, the property 'translation' from '2.3GHz' to '0Hz' and, the property 'optimal-fit-threshold' "
         "from '0Hz' to '1KHz' and, the property 'minimum-fragment-size' from '0Hz' to '1MHz' and, the "
         "property 'location' from '0:0'0\",0:0'0\"' to '1:2'3\",4:5'6\"'."},
        {"unknown codes: their separator only", current,
         op(0).u8(7).u8(1).range(0, 0).range(0, 1).u8(2).u8(0),
         "Changed  and, the property 'range' from '0Hz-0Hz' to '0Hz-1Hz' and, ."},
        {"deprecated transponder: 3 is the gain-attenuation", deprecated,
         op(1).u8(1).text(u"a").text(u"b").u8(2).range(0, 1).range(1, 2).u8(3).i16(100).i16(-100).u8(4).u8(0),
         "Changed the property 'name' from 'a' to 'b' and, the property 'range' from '0Hz-1Hz' to '1Hz-2Hz' "
         "and, the property 'gain-attenuation' from '1dBm' to '-1dBm' and, ."},
        {"deprecated up-converter: 1 is the inversion", deprecated,
         op(4)
             .u8(1)
             .u32(0)
             .u32(1)
             .u8(2)
             .i64(1)
             .i64(2)
             .u8(3)
             .i64(3)
             .i64(4)
             .u8(4)
             .i64(5)
             .i64(6)
             .u8(5)
             .i16(1)
             .i16(2)
             .u8(6)
             .u8(0),
         "Changed the property 'inversion' from 'Normal' to 'Inverted' and, the property 'if-reference' from "
         "'1Hz' to '2Hz' and, the property 'rf-reference' from '3Hz' to '4Hz' and, the property 'bandwidth' "
         "from '5Hz' to '6Hz' and, the property 'power-limit' from '0.01dBm' to '0.02dBm' and, ."},
        {"deprecated down-converter", deprecated,
         op(7).u8(1).u32(1).u32(0).u8(2).i64(1).i64(2).u8(3).i64(3).i64(4).u8(4).i64(5).i64(6).u8(5).u8(0),
         "Changed the property 'inversion' from 'Inverted' to 'Normal' and, the property 'if-reference' from "
         "'1Hz' to '2Hz' and, the property 'rf-reference' from '3Hz' to '4Hz' and, the property 'bandwidth' "
         "from '5Hz' to '6Hz' and, ."},
        {"deprecated antenna: 4 is the location, 5 the rx-gain", deprecated,
         op(10)
             .u8(1)
             .text(u"A")
             .text(u"B")
             .u8(2)
             .text(u"o1")
             .text(u"o2")
             .u8(3)
             .text(u"c1")
             .text(u"c2")
             .u8(4)
             .location(1, 1, 1, 2, 2, 2)
             .location(3, 3, 3, 4, 4, 4)
             .u8(5)
             .i16(-1)
             .i16(1)
             .u8(6)
             .u8(0),
         "Changed the property 'name' from 'A' to 'B' and, the property 'operator' from 'o1' to 'o2' and, "
         "the "
         "property 'contact' from 'c1' to 'c2' and, the property 'location' from '1:1'1\",2:2'2\"' to "
         "'3:3'3\",4:4'4\"' and, the property 'rx-gain' from '-0.01dB' to '0.01dB' and, ."},
        {"deprecated pool", deprecated, op(0).u8(1).range(1, 2).range(3, 4).u8(0),
         "Changed the property 'range' from '1Hz-2Hz' to '3Hz-4Hz'."},
        {"deprecated satellite", deprecated,
         op(15).u8(8).location(0, 0, 0, 0, 0, 0).location(9, 9, 9, 9, 9, 9).u8(9).u8(0),
         "Changed the property 'location' from '0:0'0\",0:0'0\"' to '9:9'9\",9:9'9\"' and, ."},
    };
    // The deprecated cases use numbers of their own: without a name, a converter's inversion is 1
    // instead of 2, and an antenna's rx-gain is 5 instead of 4. Each ends with a number the
    // deprecated form does not know or with the closing zero, so a value read at the wrong width
    // would show in the text.
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered r = text_of(c.k, c.p);
        ASSERT_EQ(r.hr, S_OK) << error_text();
        EXPECT_EQ(utf8(r.text), c.want);
        EXPECT_EQ(r.colour, bandwidth_console::light_cyan);
    }
}

TEST(bandwidth_console_renderers, text_failures_answer_the_error_and_leave_the_colour) {
    // The last column is what stays in the buffer. A field is read before its key is written, so a
    // bad name leaves "'transponder' destroyed: " without "name = ". The range list claims
    // 4294967295 members but holds one: two reads of 8 bytes succeed and the third finds none. The
    // text claims 3 units, so 6 bytes are asked for at once while 2 are there.
    const struct {
        const char* what;
        payload p;
        const char* error;
        const char* written;
    } cases[] = {
        {"three bytes", payload{}.u8(1).u8(0).u8(0),
         "An underflow occured, 4 was requested when only 3 was available.", ""},
        {"code 20", op(20), "unexpected event type", ""},
        {"code 23", op(23), "unexpected event type", ""},
        {"the largest code", op(0xFFFFFFFF), "unexpected event type", ""},
        {"a change list without its end", op(0),
         "An underflow occured, 1 was requested when only 0 was available.", "Changed "},
        {"a created record without its binding", op(2).u16(5),
         "An underflow occured, 4 was requested when only 2 was available.", "'pool' created: "},
        {"a range list counting more than it holds",
         op(17).text(u"D").text(u"").text(u"").i16(0).u32(0xFFFFFFFF).range(1, 2),
         "An underflow occured, 8 was requested when only 0 was available.",
         "'antenna' destroyed: name = D, operator = , contact = , rx-gain = 0dB"},
        {"a text counting more than it holds", op(19).u16(3).u16('a'),
         "An underflow occured, 6 was requested when only 2 was available.", "'transponder' destroyed: "},
    };
    // Both kinds must answer alike, message included. For the antenna this shows that the
    // deprecated form also reads the range lists it leaves out of its text.
    for (kind k : {current, deprecated}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const rendered r = text_of(k, c.p);
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
            // Read before the next rendering, which could replace the error of this one.
            EXPECT_EQ(error_text(), c.error);
            EXPECT_EQ(utf8(r.text), c.written);
            // The colour may be set only once the whole text has succeeded.
            EXPECT_EQ(r.colour, untouched);
        }
    }
}

TEST(bandwidth_console_renderers, a_small_buffer_takes_only_whole_pieces) {
    payload created = op(21).u32(1);
    satellite(created, u"Sat");
    // One of the ten characters is kept for the terminator, which leaves 9. The opening
    // "'satellite' created: " needs 21, so none of it is written and the text is empty.
    const rendered ten = text_of(current, created, 10u);
    EXPECT_EQ(ten.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "An overflow occured, 21 was requested when only 9 was available.");
    EXPECT_EQ(utf8(ten.text), "");
    EXPECT_EQ(ten.colour, untouched);

    // Room for the prefix and the first key, not for the name's value.
    const rendered cut = text_of(current, created, 30u);
    EXPECT_EQ(cut.hr, DISP_E_EXCEPTION);
    // Of 30 characters 29 are usable; the opening takes 21 and "name = " takes 7, which leaves 1
    // for the 3 of "Sat". A key and its value are separate pieces, so the key stays when the value
    // does not fit.
    EXPECT_EQ(error_text(), "An overflow occured, 3 was requested when only 1 was available.");
    EXPECT_EQ(utf8(cut.text), "'satellite' created: name = ");

    // No room even for a terminator. The call must fail without writing, which the guards in
    // render check.
    const rendered none = text_of(current, created, 0u);
    EXPECT_EQ(none.hr, DISP_E_EXCEPTION);

    // Both renderings fail at every length short of their text and its terminator, and fit at that length.
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "text");
        const rendered whole = xml ? xml_of(current, created) : text_of(current, created);
        // The lengths below are derived from this text, so they would mean nothing if it had
        // failed.
        ASSERT_EQ(whole.hr, S_OK);
        const auto needed = static_cast<ULONG>(whole.text.size() + 1);
        for (ULONG length = 0; length < needed; ++length) {
            const rendered r = xml ? xml_of(current, created, length) : text_of(current, created, length);
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << length;
            // What a short buffer holds must be the beginning of the full text. A missing
            // terminator fails here too, because the marker returned for it is no such beginning.
            EXPECT_EQ(whole.text.substr(0, r.text.size()), r.text) << length;
        }
        // The smallest length that fits, to catch a renderer that asks for one character more than
        // it needs.
        const rendered exact = xml ? xml_of(current, created, needed) : text_of(current, created, needed);
        EXPECT_EQ(exact.hr, S_OK);
        EXPECT_EQ(exact.text, whole.text);
    }
}

// Every payload of the cases cut at every shorter length: a record needs all of its bytes, an insertion
// only its code; nothing is read past the cut (the copy is exactly that long).
TEST(bandwidth_console_renderers, payloads_cut_at_every_length_fail_without_a_read_past_them) {
    // Built ahead of the table because it uses each of these payloads in more than one row or
    // needs them as named objects; the rows take copies.
    payload created_satellite = op(21).u32(1);
    satellite(created_satellite, u"Sat");
    payload created_transponder = op(18).u32(2);
    transponder(created_transponder, u"T");
    // Payloads in which the last byte matters as much as the first. Change lists need their
    // closing zero. The deprecated antenna ends with an empty list that is not shown, yet its
    // four-byte count must still be there.
    const std::pair<kind, payload> needing_all[] = {
        {current, defaults_up_converter_created()},
        {deprecated, defaults_up_converter_created()},
        {current, created_satellite},
        {deprecated, created_satellite},
        {current, created_transponder},
        {current, op(16)
                      .u32(4)
                      .text(u"Dish")
                      .text(u"Ops")
                      .text(u"Desk")
                      .i16(300)
                      .ranges({{1, 2}, {3, 4}})
                      .ranges({{5, 6}})},
        {deprecated, op(17).text(u"Dish").text(u"Ops").text(u"Desk").i16(300).ranges({{1, 2}}).ranges({})},
        {current, op(10).u8(5).ranges({{1, 2}}).ranges({{3, 4}}).u8(1).text(u"a").text(u"b").u8(0)},
        {deprecated,
         op(10).u8(4).location(1, 1, 1, 1, 1, 1).location(2, 2, 2, 2, 2, 2).u8(5).i16(1).i16(2).u8(0)},
        {current, op(15).u8(8).location(0, 0, 0, 0, 0, 0).location(1, 1, 1, 1, 1, 1).u8(0)},
        {deprecated, op(0).u8(1).range(1, 2).range(3, 4).u8(0)},
    };
    for (const auto& [k, p] : needing_all) {
        // Starts at zero bytes, where the renderer gets a null pointer, and stops one short of the
        // full size.
        for (std::size_t size = 0; size < p.bytes.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_EQ(text_cut(k, p, size).hr, DISP_E_EXCEPTION);
            // The XML must refuse the same cuts, although it may have written its type line by
            // then.
            EXPECT_EQ(xml_cut(k, p, size).hr, DISP_E_EXCEPTION);
        }
        // The uncut payload has to succeed, which shows that the failures above came from the cut
        // and not from a malformed record.
        EXPECT_EQ(text_of(k, p).hr, S_OK) << error_text();
        EXPECT_EQ(xml_of(k, p).hr, S_OK) << error_text();
    }
    const payload inserted = op(5).text(u"bw:modem");
    // Runs up to the full size, unlike the loop above, because cuts inside the name must succeed.
    // The border is at 4 bytes, the width of the code: 3 bytes fail, 4 are enough.
    for (std::size_t size = 0; size <= inserted.bytes.size(); ++size) {
        EXPECT_EQ(text_cut(current, inserted, size).hr, size < 4 ? DISP_E_EXCEPTION : S_OK) << size;
        EXPECT_EQ(xml_cut(current, inserted, size).hr, size < 4 ? DISP_E_EXCEPTION : S_OK) << size;
    }
}

TEST(bandwidth_console_renderers, null_pointers_are_refused) {
    for (const auto& row : events) {
        WCHAR buffer[8];
        COLORREF colour = untouched;
        // Four zero bytes form a readable code, 0, whose change list has no end. A renderer that
        // went on past the pointer check would therefore answer DISP_E_EXCEPTION and not the
        // E_POINTER expected.
        const BYTE bytes[4] = {};
        EXPECT_EQ(row.colored_text(row.kind, 4, nullptr, buffer, 8, &colour), E_POINTER);
        EXPECT_EQ(row.colored_text(row.kind, 4, bytes, nullptr, 8, &colour), E_POINTER);
        EXPECT_EQ(row.xml(row.kind, 4, nullptr, buffer, 8), E_POINTER);
        EXPECT_EQ(row.xml(row.kind, 4, bytes, nullptr, 8), E_POINTER);
        // Checked after all four refusals: turning a call down must not write the colour either.
        EXPECT_EQ(colour, untouched);
        // The colour is optional: the host's plain-text rendering passes none.
        const BYTE removed[4] = {6, 0, 0, 0};
        // The four bytes above are code 6, lowest byte first. Its text has 19 characters and needs
        // 20 with the terminator, so 32 leave enough room.
        WCHAR line[32];
        EXPECT_EQ(row.colored_text(row.kind, 4, removed, line, 32, nullptr), S_OK);
        EXPECT_EQ(std::u16string(line), u"'modulator' removed");
    }
}

// Like text_case, but the expected text is a fragment: a type line and what follows it, without an
// element around the whole.
struct xml_case {
    const char* what;
    kind k;
    payload p;
    const char* want;
};

TEST(bandwidth_console_renderers, xml_fragments_of_both_kinds) {
    // The largest binding, to show that it is printed unsigned, as 4294967295 and not as -1.
    payload satellite_created = op(21).u32(0xFFFFFFFF);
    // The name holds the three characters that must be escaped in element text; it becomes
    // a&lt;b&amp;c&gt;. The quotation marks in the location are left as they are.
    satellite(satellite_created, u"a<b&c>");
    payload deprecated_up = op(11).u32(2);
    up_converter(deprecated_up, u"hidden", 1, 1200000000, 14250000000, 500000000, 2575);
    // Destroyed converters have an underscore in their type, down_converter-destroyed, while the
    // created and changed ones have a hyphen. The cases hold that difference, so making the labels
    // uniform would break them.
    payload down = op(14);
    down_converter(down, u"D", 0, 1, 2, 3);
    payload transponder_destroyed = op(19);
    transponder(transponder_destroyed, u"T");
    // Created and destroyed records put their fields on one line after the type; changes take
    // several lines, with the old and the new value inside each. An unknown operation code
    // succeeds here with the type (invalid), although the text rendering fails on it. An unknown
    // property number leaves no trace, where the text would have a separator. An empty range list
    // still has its opening and closing tags on separate lines.
    const xml_case cases[] = {
        {"up-converter changed", current, op(4).u8(1).text(u"UC1").text(u"UC2").u8(2).u32(0).u32(1).u8(0),
         "   <type>up-converter-changed</type>\n"
         "   <change name=\"name\">\n"
         "    <old>UC1</old>\n"
         "    <new>UC2</new>\n"
         "   </change>\n"
         "   <change name=\"inversion\">\n"
         "    <old>Normal</old>\n"
         "    <new>Inverted</new>\n"
         "   </change>\n"},
        {"pool created", current, op(2).u32(5).range(-500000, 500000),
         "   <type>pool-created</type>\n   <binding>5</binding><range>-500KHz-500KHz</range>"},
        {"code 20", current, op(20), "   <type>(invalid)</type>\n"},
        {"code 23, its bytes unread", deprecated, op(23).u8(1), "   <type>(invalid)</type>\n"},
        {"code 5", current, op(5).text(u"bw:x"), "   <type>modulator-inserted</type>\n   modulator"},
        {"code 6", deprecated, op(6), "   <type>modulator-removed</type>\n   modulator"},
        {"code 8", current, op(8), "   <type>demodulator-inserted</type>\n   demodulator"},
        {"code 9", current, op(9), "   <type>demodulator-removed</type>\n   demodulator"},
        {"antenna created with one visible range", current,
         op(16).u32(1).text(u"A").text(u"O").text(u"C").i16(300).ranges({{1000, 2000}}).ranges({}),
         "   <type>antenna-created</type>\n"
         "   "
         "<binding>1</binding><name>A</name><operator>O</operator><contact>C</contact><rx-gain>3dB</rx-gain>"
         "<visibility>\n"
         "    <range>1KHz-2KHz</range>\n"
         "   </visibility><bw-restriction>\n"
         "   </bw-restriction>"},
        {"satellite created: its texts escaped, the binding unsigned", current, satellite_created,
         "   <type>satellite-created</type>\n"
         "   <binding>4294967295</binding><name>a&lt;b&amp;c&gt;</name><operator>Op</operator>"
         "<contact>c@d</contact><tx-rf-center>14.25GHz</tx-rf-center><translation>2.3GHz</translation>"
         "<optimal-fit-threshold>1.5KHz</optimal-fit-threshold><minimum-fragment-size>0Hz"
         "</minimum-fragment-size><location>12:5'30\",200:0'59\"</location>"},
        {"deprecated up-converter: no name element", deprecated, deprecated_up,
         "   <type>up-converter-created</type>\n"
         "   <binding>2</binding><inversion>Inverted</inversion><if-reference>1.2GHz</if-reference>"
         "<rf-reference>14.25GHz</rf-reference><bandwidth>500MHz</bandwidth><power-limit>25.75dBm"
         "</power-limit>"},
        {"down-converter destroyed, the underscore label", current, down,
         "   <type>down_converter-destroyed</type>\n"
         "   <name>D</name><inversion>Normal</inversion><if-reference>1Hz</if-reference><rf-reference>2Hz"
         "</rf-reference><bandwidth>3Hz</bandwidth>"},
        {"up-converter destroyed, the underscore label", current,
         op(12).text(u"").u32(0).i64(0).i64(0).i64(0).i16(0),
         "   <type>up_converter-destroyed</type>\n"
         "   <name></name><inversion>Normal</inversion><if-reference>0Hz</if-reference><rf-reference>0Hz"
         "</rf-reference><bandwidth>0Hz</bandwidth><power-limit>0dBm</power-limit>"},
        {"transponder destroyed", current, transponder_destroyed,
         "   <type>transponder-destroyed</type>\n"
         "   <name>T</name><range>-18MHz-18MHz</range><translation>2.3GHz</translation><gain-attenuation>"
         "-12.5dBm</gain-attenuation>"},
        {"deprecated antenna: no range lists", deprecated,
         op(17).text(u"A").text(u"O").text(u"C").i16(0).ranges({{1, 2}}).ranges({{3, 4}}),
         "   <type>antenna-destroyed</type>\n"
         "   <name>A</name><operator>O</operator><contact>C</contact><rx-gain>0dB</rx-gain>"},
        {"antenna changed: range lists and an escaped contact", current,
         op(10).u8(5).ranges({}).ranges({{1, 2}, {3, 4}}).u8(9).u8(3).text(u"x>y").text(u"&").u8(0),
         "   <type>antenna-changed</type>\n"
         "   <change name=\"visibility\">\n"
         "    <old>\n"
         "    </old>\n"
         "    <new>\n"
         "     <range>1Hz-2Hz</range>\n"
         "     <range>3Hz-4Hz</range>\n"
         "    </new>\n"
         "   </change>\n"
         "   <change name=\"contact\">\n"
         "    <old>x&gt;y</old>\n"
         "    <new>&amp;</new>\n"
         "   </change>\n"},
        {"deprecated antenna changed: 4 is the location", deprecated,
         op(10).u8(4).location(1, 2, 3, 4, 5, 6).location(0, 0, 0, 0, 0, 0).u8(0),
         "   <type>antenna-changed</type>\n"
         "   <change name=\"location\">\n"
         "    <old>1:2'3\",4:5'6\"</old>\n"
         "    <new>0:0'0\",0:0'0\"</new>\n"
         "   </change>\n"},
        {"deprecated transponder changed: 3 is the gain-attenuation", deprecated,
         op(1).u8(3).i16(5).i16(-5).u8(0),
         "   <type>transponder-changed</type>\n"
         "   <change name=\"gain-attenuation\">\n"
         "    <old>0.05dBm</old>\n"
         "    <new>-0.05dBm</new>\n"
         "   </change>\n"},
        {"satellite changed: an empty list", current, op(15).u8(0), "   <type>satellite-changed</type>\n"},
        {"down-converter changed", current, op(7).u8(5).i64(1).i64(1000).u8(0),
         "   <type>down-converter-changed</type>\n"
         "   <change name=\"bandwidth\">\n"
         "    <old>1Hz</old>\n"
         "    <new>1KHz</new>\n"
         "   </change>\n"},
    };
    for (const xml_case& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered r = xml_of(c.k, c.p);
        // Holds for the (invalid) rows as well: in XML they are results, not errors.
        ASSERT_EQ(r.hr, S_OK) << error_text();
        EXPECT_EQ(utf8(r.text), c.want);
    }
}

TEST(bandwidth_console_renderers, xml_labels_of_every_code) {
    // The position in the list is the operation code, so an entry must not be moved or left out.
    // Codes 20 and 23 have no operation and share one label.
    const char* labels[] = {
        "pool-changed",           "transponder-changed",    "pool-created",
        "pool-destroyed",         "up-converter-changed",   "modulator-inserted",
        "modulator-removed",      "down-converter-changed", "demodulator-inserted",
        "demodulator-removed",    "antenna-changed",        "up-converter-created",
        "up_converter-destroyed", "down-converter-created", "down_converter-destroyed",
        "satellite-changed",      "antenna-created",        "antenna-destroyed",
        "transponder-created",    "transponder-destroyed",  "(invalid)",
        "satellite-created",      "satellite-destroyed",    "(invalid)",
    };
    for (kind k : {current, deprecated}) {
        // Each code is rendered for both kinds, since the labels do not depend on the kind.
        for (std::uint32_t code = 0; code < std::size(labels); ++code) {
            SCOPED_TRACE(code);
            // Cut after the code: the type line is written before the body fails (or has none).
            const rendered r = xml_of(k, op(code));
            // The result is not checked, because it differs by code: 5, 6, 8, 9, 20 and 23 are
            // complete with the code alone, while the others fail for want of a body.
            const std::string line = std::string("   <type>") + labels[code] + "</type>\n";
            // Compares the beginning only, as an insertion or removal goes on with its object's
            // word after this line.
            EXPECT_EQ(utf8(r.text).substr(0, line.size()), line);
        }
    }
}

TEST(bandwidth_console_renderers, xml_failures) {
    // Too short for the code itself, so there is no type to write and the text stays empty.
    const rendered short_code = xml_of(current, payload{}.u8(1));
    EXPECT_EQ(short_code.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "An underflow occured, 4 was requested when only 1 was available.");
    EXPECT_EQ(utf8(short_code.text), "");

    // The code is complete but the change list lacks its closing zero. The type line written
    // before the list was read stays in the buffer.
    const rendered unended = xml_of(deprecated, op(0));
    EXPECT_EQ(unended.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "An underflow occured, 1 was requested when only 0 was available.");
    EXPECT_EQ(utf8(unended.text), "   <type>pool-changed</type>\n");

    // Of 40 characters 39 are usable. The type line takes 29 with its line break and the indent 3,
    // which makes 32 and leaves 7, too few for the 9 of <binding>.
    const rendered full = xml_of(current, op(2).u32(5).range(-500000, 500000), 40u);
    EXPECT_EQ(full.hr, DISP_E_EXCEPTION);
    // Compares those 32 characters and leaves open whether anything follows them.
    EXPECT_EQ(utf8(full.text).substr(0, 32), "   <type>pool-created</type>\n   ");
}

TEST(bandwidth_console_renderers, the_rows_of_both_kinds) {
    // Ties the rows to the order of the kind enumeration above; if they were swapped, the tests
    // would feed each form's payloads to the other.
    EXPECT_TRUE(IsEqualGUID(*events[0].kind, bandwidth::database_event_kind));
    EXPECT_TRUE(IsEqualGUID(*events[1].kind, EVENT_BandwidthDatabaseDeprecated));
    EXPECT_EQ(std::u16string(events[0].label), u"Bandwidth Database Event");
    EXPECT_EQ(std::u16string(events[1].label), u"Bandwidth Database Event (deprecated)");
    for (const auto& row : events) {
        // Neither row has a function for plain text. The coloured one does that work too, which is
        // why it has to accept a null colour.
        EXPECT_EQ(row.text, nullptr);
        EXPECT_NE(row.xml, nullptr);
        EXPECT_NE(row.colored_text, nullptr);
    }
}

} // namespace
