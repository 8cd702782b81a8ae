// The in-band event renderers over payloads written by hand from the record layouts: every kind and branch
// as text and XML, exactly; every valid payload cut at every length, counts beyond the bytes present,
// overlong texts, unparsable moniker texts and buffers too small, each payload in an allocation of exactly
// its size so that a read past it is caught.
#include "renderers.h"

#include <bandwidth_console/testing/payload.h>

#include <foundation/io/text/output_stream.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using onchannel_console::events;

// The values index the events table in render(), so their order has to match the order of its
// rows. A kind inserted in the middle would send the later payloads to the wrong renderer.
enum kind : std::size_t { deprecated_switch, switch_event, policy_saved, subnet_saved, fixed_subnet_saved };

constexpr std::int32_t failed = static_cast<std::int32_t>(0x80004005); // E_FAIL
// A COLORREF built from red, green and blue has a zero top byte. This one has 0x12 there, so no
// ordinary colour can be mistaken for "the renderer never set it".
constexpr COLORREF untouched = 0x12345678;
// Addresses and masks are held with the first octet in the highest byte: 0x0A080400 is 10.8.4.0.
constexpr std::uint32_t net_10_8_4 = 0x0A080400;
constexpr std::uint32_t net_10_8_5 = 0x0A080500;
constexpr std::uint32_t mask_24 = 0xFFFFFF00;

// --- the records, field by field ---

payload& state(payload& p, std::uint32_t type, std::uint32_t bandwidth, std::int64_t frequency,
               std::uint32_t bit_rate, std::int16_t power) {
    // One state takes 4 + 4 + 8 + 4 + 2 = 22 bytes with no padding. The cut cases below count on
    // this. Power is in hundredths of a dBm, so -1250 renders as -12.5dBm.
    return p.u32(type).u32(bandwidth).i64(frequency).u32(bit_rate).i16(power);
}
// The old state 1 (Home) at 500KHz, 1.25GHz, 256Kbps, -12.5dBm.
payload& home_state(payload& p, std::uint32_t type = 1) {
    // Only the type varies between callers. The values stay fixed so that home_old_state can be
    // shared, and types such as 7 or 9 reach the "(invalid)" label.
    return state(p, type, 500000, 1250000000, 256000, -1250);
}
// The new state at 600KHz, 1.2507GHz, 512Kbps, -10dBm.
payload& new_state(payload& p, std::uint32_t type) {
    return state(p, type, 600000, 1250700000, 512000, -1000);
}
// A channel is 52 bytes: 8 for the address and mask, then two states of 22. The old state comes
// first.
payload& channel(payload& p, std::uint32_t address, std::uint32_t old_type, std::uint32_t new_type) {
    p.u32(address).u32(mask_24);
    home_state(p, old_type);
    return new_state(p, new_type);
}
// The deprecated form identifies a channel by a counted name instead of an address and mask, so
// its length varies with the name. The two states after it are the same.
payload& named_channel(payload& p, std::u16string_view name, std::uint32_t old_type, std::uint32_t new_type) {
    p.text(name);
    home_state(p, old_type);
    return new_state(p, new_type);
}
// A failed result is the code followed by a text, which is a 16-bit count of characters and then
// the characters, with no terminator counted. A message of n characters makes this 6 + 2n bytes. A
// result of zero or above has no text after it.
payload& failure(payload& p, std::u16string_view message) {
    return p.u32(static_cast<std::uint32_t>(failed)).text(message);
}
// Builds the record only as far as its channels. The caller still has to append the result, either
// u32(0) or failure(). All channels share the same pair of types and differ only in address, with
// mask_24 for each.
payload switch_of(std::uint32_t phase, std::initializer_list<std::uint32_t> subnets, std::uint32_t old_type,
                  std::uint32_t new_type) {
    payload p;
    p.u32(phase).u32(static_cast<std::uint32_t>(subnets.size()));
    for (std::uint32_t address : subnets)
        channel(p, address, old_type, new_type);
    return p;
}
// The layout is a blob with a 32-bit length, seven 32-bit values, the application count and then
// 16 bytes per application. The seven values differ from one another, so a renderer that swaps two
// of them fails the comparison with policy_lines.
payload& policy(payload& p, std::uint32_t applications = 1) {
    p.u32(2).u8(0xAB).u8(0xCD); // the extra data
    for (std::int32_t v : {100000, 64000, 2048000, 1, 0, 2, -3})
        p.u32(static_cast<std::uint32_t>(v));
    p.u32(applications);
    for (std::uint32_t i = 0; i < applications; ++i)
        p.u8(static_cast<std::uint8_t>(7 + i)).u8(0).u8(0).u8(0).u32(1).u32(64000).u32(128000);
    return p;
}
// The home state stands before the policy in the record, while the XML shows the policy first. A
// renderer therefore has to read past the home state before it can write its first policy line.
payload saved_subnet(std::u16string_view home_moniker = u"", std::u16string_view modulator = u"(none)") {
    payload p;
    p.u32(0xC0A80A00).u32(mask_24);
    p.u32(1).u8(0x11).i16(-1250).u32(512000).i64(1250700000).text(home_moniker);
    policy(p, 2);
    return p.text(modulator);
}
// The fixed form: the subnet, then 72 bytes with the values at their offsets (counted from the start).
payload fixed_subnet(std::size_t size = 80) {
    // The filler 0xEE marks bytes that must not be read as values: one taken by mistake shows up
    // as an odd number in the output. Sizes below 80 cut the 72-byte block, and larger ones add
    // bytes after it.
    payload p;
    p.u32(0xC0A80A00).u32(0xFFFF0000);
    p.u32(0xEEEEEEEE).u32(0xEEEEEEEE);                           // 8: not read
    p.i16(-1250).u16(0xEEEE).u32(512000).i64(1250700000);        // 16, 20, 24
    p.u32(0xEEEEEEEE).u32(0xEEEEEEEE);                           // 32: not read
    for (std::int32_t v : {100000, 64000, 2048000, 1, 0, 2, -3}) // 40 to 64
        p.u32(static_cast<std::uint32_t>(v));
    p.u32(3).u32(0xEEEEEEEE).u32(0xEEEEEEEE); // 68, then bytes not read
    // The fields above already make 80 bytes, so this either cuts the tail or extends it with
    // filler.
    p.bytes.resize(size, 0xEE);
    return p;
}

// --- rendering into guarded buffers ---

struct rendered {
    // The colour starts as the marker value, so it still holds that after the XML rendering, which
    // takes no colour, and after a text rendering that did not set one.
    HRESULT hr;
    std::u16string text;
    COLORREF colour = untouched;
};

// Looks for the terminator only inside the length the renderer was given, never among the guards.
// A missing terminator gives a marker text that matches no expected output. With a length of zero
// there is no room for a terminator, so the result is simply empty.
std::u16string terminated_text(const std::vector<WCHAR>& buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (buffer[i] == 0)
            return std::u16string(buffer.data(), i);
    return length ? u"<unterminated>" : u"";
}

enum class as { text, xml };

// The first size bytes, in an allocation of exactly that size, into length characters and guards behind.
rendered render(as form, kind k, const payload& p, std::size_t size, ULONG length) {
    // Size must not exceed the bytes in the payload. For size 0 the renderer gets a null pointer
    // with a zero length, and the copy below then moves nothing.
    std::unique_ptr<BYTE[]> exact(size ? new BYTE[size] : nullptr);
    std::copy(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
    // The eight guards also keep the pointer valid when length is 0, since the vector is never
    // empty.
    std::vector<WCHAR> buffer(length + 8, u'#');
    rendered r{};
    const auto& row = events[k];
    r.hr = form == as::text ? row.colored_text(row.kind, static_cast<ULONG>(size), exact.get(), buffer.data(),
                                               length, &r.colour)
                            : row.xml(row.kind, static_cast<ULONG>(size), exact.get(), buffer.data(), length);
    // Guards are checked on every call, including the failing ones, where a renderer stopped by a
    // full buffer is most likely to run over.
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past the buffer";
    r.text = terminated_text(buffer, length);
    return r;
}
rendered render(as form, kind k, const payload& p, ULONG length = 2048) {
    return render(form, k, p, p.bytes.size(), length);
}

// Narrows for comparison and for readable failure messages. Only ASCII is kept and any other code
// unit becomes '?', so expected texts should stay within ASCII for the comparison to be exact.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// GetErrorInfo hands over the calling thread's error object and clears it, so the text can be
// fetched once per failure. Callers that need it twice must keep the string. The caller also owns
// the object and the description, hence the two releases.
std::string error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "<no error information>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text = description ? utf8(description) : "<no description>";
    SysFreeString(description);
    info->Release();
    return text;
}

// These strings are compared whole with the renderer's description, so the wording and spelling
// have to stay identical to it. Requested and available are counted in bytes here.
std::string underflow(int requested, int available) {
    return "An underflow occured, " + std::to_string(requested) + " was requested when only " +
           std::to_string(available) + " was available.";
}
// Counted in characters. For an output buffer, available leaves out the place kept for the
// terminator: a buffer of 10 holding 6 characters has 10 - 6 - 1 = 3 available.
std::string overflow(int requested, int available) {
    return "An overflow occured, " + std::to_string(requested) + " was requested when only " +
           std::to_string(available) + " was available.";
}

// --- the valid cases, as text and as XML ---

struct valid_case {
    const char* what;
    kind k;
    payload p;
    const char16_t* text;
    COLORREF colour;
    const char16_t* xml;
    std::size_t unread = 0;         // bytes at the end that neither rendering reads
    std::size_t unread_in_text = 0; // and those that only the text leaves
    bool text_only = false;         // the XML rendering fails (checked elsewhere)
};

// Matches the values of home_state() with type 1 only. Cases with another old type must patch the
// text or leave the XML uncompared.
const char16_t* const home_old_state = u"\t\t\t\t<old-state>\n"
                                       u"\t\t\t\t\t<type>Home</type>\n"
                                       u"\t\t\t\t\t<bandwidth>500KHz</bandwidth>\n"
                                       u"\t\t\t\t\t<frequency>1.25GHz</frequency>\n"
                                       u"\t\t\t\t\t<bit-rate>256Kbps</bit-rate>\n"
                                       u"\t\t\t\t\t<power>-12.5dBm</power>\n"
                                       u"\t\t\t\t</old-state>\n";

std::u16string new_state_xml(const char16_t* type) {
    return std::u16string(u"\t\t\t\t<new-state>\n\t\t\t\t\t<type>") + type +
           u"</type>\n"
           u"\t\t\t\t\t<bandwidth>600KHz</bandwidth>\n"
           u"\t\t\t\t\t<frequency>1.2507GHz</frequency>\n"
           u"\t\t\t\t\t<bit-rate>512Kbps</bit-rate>\n"
           u"\t\t\t\t\t<power>-10dBm</power>\n"
           u"\t\t\t\t</new-state>\n";
}
// The old state is fixed as Home. The subnet argument is inserted as it is, so a name with markup
// characters has to be passed already escaped.
std::u16string channel_xml(const char16_t* subnet, const char16_t* new_type) {
    return std::u16string(u"\t\t\t<channel>\n\t\t\t\t<subnet>") + subnet + u"</subnet>\n" + home_old_state +
           new_state_xml(new_type) + u"\t\t\t</channel>\n";
}

const std::u16string policy_lines = u"\t\t\t\t\t<Excess>100000</Excess>\n"
                                    u"\t\t\t\t\t<Minimum>64000</Minimum>\n"
                                    u"\t\t\t\t\t<Maximum>2048000</Maximum>\n"
                                    u"\t\t\t\t\t<EnableLoad>1</EnableLoad>\n"
                                    u"\t\t\t\t\t<EnablePelp>0</EnablePelp>\n"
                                    u"\t\t\t\t\t<EnableManual>2</EnableManual>\n"
                                    u"\t\t\t\t\t<EnableScheduled>-3</EnableScheduled>\n";

// The count is turned into a single digit, so it works for 0 to 9 applications. Power, bit rate
// and frequency are the raw numbers here, unlike the scaled units in a switch event.
std::u16string saved_subnet_xml(const char16_t* subnet, int applications) {
    return std::u16string(u"\t\t\t\t<!-- Onchannel Subnet Policy -->\n\t\t\t\t\t<Subnet>") + subnet +
           u"</Subnet>\n" + policy_lines + u"\t\t\t\t\t<ApplicationPolicies>" +
           static_cast<char16_t>(u'0' + applications) +
           u"</ApplicationPolicies>\n"
           u"\t\t\t\t<!-- Onchannel Subnet Home State -->\n"
           u"\t\t\t\t\t<Power>-1250</Power>\n"
           u"\t\t\t\t\t<BitRate>512000</BitRate>\n"
           u"\t\t\t\t\t<Frequency>1250700000</Frequency>\n";
}

std::vector<valid_case> valid_cases() {
    using namespace onchannel_console;
    std::vector<valid_case> cases;
    const std::u16string one_channel = channel_xml(u"10.8.4.0/24", u"Manual");
    // The list is static so that the pointers outlive this function. Calling it again clears the
    // list, which leaves the cases from an earlier call with dangling pointers, so only one result
    // may be in use at a time.
    static std::vector<std::u16string> keep; // the XML texts the cases point into
    keep.clear();
    // Short strings keep their characters inside the string object, so a reallocation would move
    // them and break pointers already handed out. More than 32 XML texts would need a larger
    // reserve.
    keep.reserve(32);
    auto xml = [&](std::u16string s) { return keep.emplace_back(std::move(s)).c_str(); };

    // Each case stores its own copy of p, which lets the same variable be rebuilt for the next
    // one.
    payload p = switch_of(1, {net_10_8_4}, 1, 2);
    p.u32(0);
    cases.push_back({"one channel", switch_event, p,
                     u"Home>>Manual switch on 10.8.4.0/24 - 512Kbps, 600KHz,  carrier @ 1.2507GHz", green,
                     xml(one_channel + u"\t\t\t<result code='0'/>")});

    p = switch_of(3, {net_10_8_4}, 2, 1);
    p.u32(0);
    cases.push_back({"one channel going home leaves out the bandwidth", switch_event, p,
                     u"Manual>>Home switch on 10.8.4.0/24 - 512Kbps,  carrier @ 1.2507GHz", green, nullptr});

    p = switch_of(2, {net_10_8_4, net_10_8_5}, 1, 3);
    failure(p, u"busy");
    cases.push_back(
        {"two channels, failed", switch_event, p,
         u"10.8.4.0/24-(Home>>Automatic), 10.8.5.0/24-(Home>>Automatic),  failed: busy", red,
         xml(channel_xml(u"10.8.4.0/24", u"Automatic") + channel_xml(u"10.8.5.0/24", u"Automatic") +
             u"\t\t\t<result code='80004005'>\nbusy\n\t\t\t</result>")});

    p = switch_of(3, {}, 1, 1);
    p.u32(0);
    cases.push_back({"no channel", switch_event, p, u"", green, u"\t\t\t<result code='0'/>"});

    // With phase 0 the result follows at once: there is no channel count and no channel.
    p = payload{}.u32(0);
    failure(p, u"no route");
    cases.push_back({"phase 0, failed", switch_event, p, u"Switch failed: no route", red,
                     u"\t\t\t<result code='80004005'>\nno route\n\t\t\t</result>"});
    cases.push_back(
        {"phase 0", switch_event, payload{}.u32(0).u32(0), u"Switch", green, u"\t\t\t<result code='0'/>"});
    cases.push_back({"a positive result is success and carries no message", switch_event,
                     payload{}.u32(0).u32(1), u"Switch", green, u"\t\t\t<result code='0'/>"});

    // As the service writes it: the error entries, then the end mark, which nothing reads.
    p = switch_of(3, {net_10_8_4}, 9, 2);
    // The second error is 6 + 2 * 12 bytes and the end mark 4, so 34 bytes stay unread in both
    // forms. The cut test thereby proves that rendering needs nothing after the first error.
    failure(p, u"tuning refused <unit 2> & more");
    failure(p, u"second error");
    p.u32(0);
    cases.push_back(
        {"the service's form: unknown type, first error shown, escaped in XML", switch_event, p,
         u"(invalid)>>Manual switch on 10.8.4.0/24 - 512Kbps, 600KHz,  carrier @ 1.2507GHz failed: "
         u"tuning refused <unit 2> & more",
         red, nullptr, 6 + 2 * 12 + 4});

    p = payload{}.u32(1).u32(1);
    p.u32(net_10_8_4).u32(mask_24);
    home_state(p, 7);
    new_state(p, 2);
    p.u32(0x80070005);
    // The longest message accepted. One character more is refused, as the failing cases show.
    p.text(std::u16string(259, u'x'));
    {
        std::u16string c = channel_xml(u"10.8.4.0/24", u"Manual");
        // The first "Home" in the text is the old state's type, because the subnet before it
        // contains no letters. Type 7 lies beyond the known labels.
        c.replace(c.find(u"Home"), 4, u"(invalid)");
        cases.push_back({"a message of 259 characters; type 7", switch_event, p, nullptr, red,
                         xml(c + u"\t\t\t<result code='80070005'>\n" + std::u16string(259, u'x') +
                             u"\n\t\t\t</result>")});
    }

    cases.push_back({"deprecated, flag 0", deprecated_switch, payload{}.u32(0).u32(0), u"!!unexpected!!",
                     green, u"\t\t\t<result code='0'/>"});
    p = payload{}.u32(0);
    failure(p, u"gone");
    cases.push_back({"deprecated, flag 0, failed", deprecated_switch, p, u"switch failed: gone", red,
                     u"\t\t\t<result code='80004005'>\ngone\n\t\t\t</result>"});

    p = payload{}.u32(1).u32(1);
    named_channel(p, u"Hub <A> & B", 1, 2).u32(0);
    cases.push_back(
        {"deprecated, one channel: its name kept in text, escaped in XML", deprecated_switch, p,
         u"Hub <A> & B successfully switched from an Home switch at 256Kbps to a Manual switch at 512Kbps.",
         green, xml(channel_xml(u"Hub &lt;A&gt; &amp; B", u"Manual") + u"\t\t\t<result code='0'/>")});

    p = payload{}.u32(1).u32(1);
    // The text "x" takes 2 + 2 = 4 bytes, the part that only the XML rendering reads. This is the
    // 4 passed for unread_in_text.
    named_channel(p, u"Hub", 2, 1).u32(static_cast<std::uint32_t>(failed)).text(u"x");
    cases.push_back(
        {"deprecated, one channel failed: the message is not read in text", deprecated_switch, p,
         u"Hub unsuccessfully switched from an Manual switch at 256Kbps to a Home switch at 512Kbps.", red,
         nullptr, 0, 4});

    // The text names only the number of channels, yet the renderer still has to walk all three
    // records, since their names vary in length and the result comes after them.
    p = payload{}.u32(1).u32(3);
    for (const char16_t* name : {u"a", u"b", u"c"})
        named_channel(p, name, 1, 3);
    p.u32(0);
    cases.push_back({"deprecated, three channels", deprecated_switch, p, u"A 3 channel switch succeeded.",
                     green, nullptr});

    p = payload{}.u32(1).u32(0);
    failure(p, u"none left");
    cases.push_back({"deprecated, no channel, failed", deprecated_switch, p,
                     u"A 0 channel switch failed: none left", red,
                     u"\t\t\t<result code='80004005'>\nnone left\n\t\t\t</result>"});

    p = payload{};
    policy(p, 2);
    cases.push_back({"manager policy", policy_saved, p,
                     u"Onchannel Manager global policy saved to KRX data base", light_cyan,
                     xml(u"\t\t\t\t<!-- Onchannel Policy Saved -->\n" + policy_lines +
                         u"\t\t\t\t\t<ApplicationPolicies>2</ApplicationPolicies>\n")});

    cases.push_back({"subnet saved", subnet_saved, saved_subnet(),
                     u"Subnet 192.168.10.0/24 Onchannel properties saved to KRX data base.", light_cyan,
                     xml(saved_subnet_xml(u"192.168.10.0/24", 2))});

    // The service's shortest record: no extra data, no application, no moniker; below 80 bytes.
    p = payload{}.u32(0x0A000000).u32(0xFF000000);
    p.u32(0).i16(-1250).u32(512000).i64(1250700000).text(u"");
    p.u32(0);
    for (std::int32_t v : {100000, 64000, 2048000, 1, 0, 2, -3})
        p.u32(static_cast<std::uint32_t>(v));
    p.u32(0).text(u"");
    cases.push_back({"a short subnet record renders in text as in XML", subnet_saved, p,
                     u"Subnet 10.0.0.0/8 Onchannel properties saved to KRX data base.", light_cyan,
                     xml(saved_subnet_xml(u"10.0.0.0/8", 0))});

    // Neither text is a valid moniker, so the XML rendering fails and is covered among the failing
    // cases. Unread stays 0: the line of text ignores what the monikers say but still reads past
    // them to the end of the record.
    cases.push_back({"a line of text does not parse the monikers", subnet_saved,
                     saved_subnet(u"no moniker here", u"unknown.prog.id:x"),
                     u"Subnet 192.168.10.0/24 Onchannel properties saved to KRX data base.", light_cyan,
                     nullptr, 0, 0, true});

    cases.push_back({"fixed subnet record", fixed_subnet_saved, fixed_subnet(),
                     u"Subnet 192.168.10.0/16 Onchannel properties saved to KRX data base.", light_cyan,
                     xml(saved_subnet_xml(u"192.168.10.0/16", 3))});
    // The record needs 80 bytes, so 120 leaves 40 unread. Extra bytes are accepted, while a single
    // missing one is an error.
    cases.push_back({"fixed subnet record with bytes beyond its block", fixed_subnet_saved, fixed_subnet(120),
                     u"Subnet 192.168.10.0/16 Onchannel properties saved to KRX data base.", light_cyan,
                     nullptr, 40});
    return cases;
}

TEST(onchannel_console_renderers, every_kind_and_branch_as_text_and_xml) {
    for (const valid_case& c : valid_cases()) {
        SCOPED_TRACE(c.what);
        const rendered text = render(as::text, c.k, c.p);
        EXPECT_EQ(text.hr, S_OK) << error_text();
        if (c.text) {
            EXPECT_EQ(utf8(text.text), utf8(c.text));
        }
        EXPECT_EQ(text.colour, c.colour);
        if (c.text_only)
            continue;
        const rendered xml = render(as::xml, c.k, c.p);
        EXPECT_EQ(xml.hr, S_OK) << error_text();
        if (c.xml) {
            EXPECT_EQ(utf8(xml.text), utf8(c.xml));
        }
    }
}

// Every valid payload cut at every length: an underflow, nothing past the bytes read, the colour left,
// and what was written a start of the whole rendering.
TEST(onchannel_console_renderers, every_payload_cut_at_every_length) {
    for (const valid_case& c : valid_cases()) {
        SCOPED_TRACE(c.what);
        // These are the reference for the prefix check. For a text_only case the XML one comes
        // from a failed rendering, but the loop skips that form before using it.
        const std::u16string whole_text = render(as::text, c.k, c.p).text;
        const std::u16string whole_xml = render(as::xml, c.k, c.p).text;
        for (as form : {as::text, as::xml}) {
            if (form == as::xml && c.text_only)
                continue;
            // The exact number of bytes this form consumes. Success at this size and failure at
            // all smaller ones together pin down how far the renderer reads.
            const std::size_t needed =
                c.p.bytes.size() - c.unread - (form == as::text ? c.unread_in_text : 0);
            EXPECT_EQ(render(form, c.k, c.p, needed, 2048).hr, S_OK) << "all that is read";
            for (std::size_t size = 0; size < needed; ++size) {
                SCOPED_TRACE(size);
                const rendered r = render(form, c.k, c.p, size, 2048);
                EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
                EXPECT_TRUE(error_text().starts_with("An underflow occured, "));
                EXPECT_EQ(r.colour, untouched);
                // Output is written as the record is read, so a cut may leave anything from
                // nothing up to a partial line, but never text that the whole record would not
                // produce. An unterminated buffer fails here too, as its marker is not such a
                // start.
                EXPECT_TRUE((form == as::text ? whole_text : whole_xml).starts_with(r.text)) << utf8(r.text);
            }
        }
    }
}

// An empty error asks only for some failure, without checking the code or the description. It
// serves the moniker cases, whose errors come from parsing and not from a cut record or a full
// buffer.
struct failing_case {
    const char* what;
    kind k;
    payload p;
    as form;
    std::string error;
    const char16_t* left; // what the buffer holds afterwards
    ULONG length = 2048;
};

TEST(onchannel_console_renderers, cut_payloads_overlong_texts_and_small_buffers) {
    std::vector<failing_case> cases;
    payload p = payload{}.u32(0);
    cases.push_back(
        {"policy with nothing after its empty blob", policy_saved, p, as::text, underflow(4, 0), u""});
    cases.push_back({"the same as XML", policy_saved, p, as::xml, underflow(4, 0), u""});

    p = payload{}.u32(1000).u8(1).u8(2);
    cases.push_back({"a blob longer than the payload", policy_saved, p, as::text, underflow(1000, 2), u""});

    p = payload{};
    policy(p, 1);
    // The one application takes the last 16 bytes and the count the 4 before it, so the count
    // starts 20 from the end. With the low byte first, 0xE8 0x03 is 0x03E8 = 1000. The first
    // record reads well and the second finds 0 of its 16 bytes.
    p.bytes[p.bytes.size() - 20] = 0xE8; // the count of applications becomes 1000
    p.bytes[p.bytes.size() - 19] = 0x03;
    cases.push_back({"an application count beyond the records present", policy_saved, p, as::text,
                     underflow(16, 0), u""});

    cases.push_back({"a fixed subnet record of 79 bytes", fixed_subnet_saved, fixed_subnet(79), as::text,
                     underflow(72, 71), u""});
    cases.push_back(
        {"the same as XML", fixed_subnet_saved, fixed_subnet(79), as::xml, underflow(72, 71), u""});

    // No characters follow the count, yet the error is an overflow: the count is held against the
    // limit before the bytes present are looked at. "Switch" is already written by then, whereas
    // the word "failed" waits until the message has been read.
    p = payload{}.u32(0).u32(static_cast<std::uint32_t>(failed)).u16(260);
    cases.push_back(
        {"a message of 260 characters", switch_event, p, as::text, overflow(260, 261), u"Switch"});
    p = payload{}.u32(0).u32(static_cast<std::uint32_t>(failed)).u16(0xFFFF);
    cases.push_back({"a message count of 65535", switch_event, p, as::xml, overflow(65535, 261), u""});
    p = payload{}.u32(1).u32(1).u16(300);
    cases.push_back(
        {"a channel name of 300 characters", deprecated_switch, p, as::text, overflow(300, 261), u""});

    p = switch_of(2, {net_10_8_4, net_10_8_5}, 1, 3);
    // Of the second channel's 52 bytes, 18 remain: address and mask, type, bandwidth and 2 of the
    // 8 bytes of the frequency. Nothing of that channel appears in the text, so a channel is
    // written only once it is complete.
    p.bytes.resize(p.bytes.size() - 52 + 8 + 10); // the second channel ends inside its old state
    cases.push_back({"a count beyond the channels present", switch_event, p, as::text, underflow(8, 2),
                     u"10.8.4.0/24-(Home>>Automatic), "});

    // Two complete channels and the first two lines of the third.
    p = switch_of(1, {net_10_8_4, net_10_8_5, 0x0A080600}, 1, 2);
    // Dropping both 22-byte states and putting back 3 bytes leaves the third channel with its
    // subnet and part of a type. Unlike the text form, the XML writes the subnet line before it
    // reads the states.
    p.bytes.resize(p.bytes.size() - 44 + 3);
    const std::u16string two_channels = channel_xml(u"10.8.4.0/24", u"Manual") +
                                        channel_xml(u"10.8.5.0/24", u"Manual") +
                                        u"\t\t\t<channel>\n\t\t\t\t<subnet>10.8.6.0/24</subnet>\n";
    cases.push_back({"XML cut in the third channel's state", switch_event, p, as::xml, underflow(4, 3),
                     two_channels.c_str()});

    // Nothing is left in the buffer in either case, although the modulator is the last field: both
    // monikers have to parse before the first line is written.
    cases.push_back({"a home moniker text that does not parse, as XML", subnet_saved,
                     saved_subnet(u"no moniker here"), as::xml, "", u""});
    cases.push_back({"a modulator's that does not parse", subnet_saved,
                     saved_subnet(u"(none)", u"unknown.prog.id:x"), as::xml, "", u""});

    p = switch_of(1, {net_10_8_4}, 1, 2);
    p.u32(0);
    cases.push_back({"a buffer of 10 characters", switch_event, p, as::text, overflow(6, 3), u"Home>>", 10});
    cases.push_back({"a buffer of no characters", switch_event, p, as::text, overflow(4, 0), u"", 0});
    cases.push_back({"the subnet whole or not at all", switch_event, p, as::text, overflow(11, 6),
                     u"Home>>Manual switch on ", 30});
    // Three tabs are written, leaving 12 - 3 - 1 = 8 places for the 10 characters of the tag and
    // its line break.
    cases.push_back(
        {"an XML buffer of 12 characters", switch_event, p, as::xml, overflow(10, 8), u"\t\t\t", 12});

    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered r = render(c.form, c.k, c.p, c.p.bytes.size(), c.length);
        EXPECT_TRUE(FAILED(r.hr));
        // Fetched even when no particular text is expected, which also clears the thread's error
        // before the next case.
        const std::string error = error_text();
        if (!c.error.empty()) {
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(utf8(r.text), utf8(c.left));
        // The colour is set only on success, even where the record had already shown that the
        // switch failed.
        EXPECT_EQ(r.colour, untouched);
    }
}

TEST(onchannel_console_renderers, subnet_prefix_from_the_trailing_zero_bits_and_labels) {
    // The prefix is 32 less the number of trailing zero bits in the mask, so gaps higher up do not
    // count: 0xFF00FF00 ends in 8 zeros and gives /24. A mask of 0 has 32 of them and gives /0.
    struct {
        std::uint32_t address, mask;
        const char* want;
    } subnets[] = {
        {0x0A080400, 0xFFFFFF00, "10.8.4.0/24"},        {0, 0, "0.0.0.0/0"},
        {0xFFFFFFFF, 0xFFFFFFFF, "255.255.255.255/32"}, {0xC0A80000, 0xFF00FF00, "192.168.0.0/24"},
        {0x01020304, 0x80000000, "1.2.3.4/1"},
    };
    for (const auto& s : subnets) {
        WCHAR buffer[32];
        io::text::output_stream<WCHAR> out(buffer);
        onchannel_console::write_subnet(out, s.address, s.mask);
        EXPECT_EQ(utf8(out.text()), s.want);
    }
    const char* types[] = {"Unknown", "Home", "Manual", "Automatic", "Scheduled", "Satellite", "(invalid)"};
    // The last round goes one past the known types, to check the first value that has no label.
    // The line after the loop covers the negative side.
    for (std::int32_t t = 0; t < 7; ++t)
        EXPECT_EQ(utf8(onchannel_console::switch_type_label(t)), types[t]);
    EXPECT_EQ(utf8(onchannel_console::switch_type_label(-1)), "(invalid)");
    const char* statuses[] = {"Unknown", "Failed", "Idle", "Busy", "Switched", "(invalid)"};
    for (std::int32_t s = 0; s < 6; ++s)
        EXPECT_EQ(utf8(onchannel_console::switch_status_label(s)), statuses[s]);
}

} // namespace
