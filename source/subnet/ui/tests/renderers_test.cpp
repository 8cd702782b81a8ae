// The renderers of the subnet service's seven event kinds over payloads written by hand: texts and XML as
// the rows give them, short payloads and overlong counted texts refused with their sizes, names escaped in
// XML, and the plug-in's table as panekit loads it.
#include "renderers.h"

#include <bandwidth_console/testing/payload.h>
#include <panekit/testing/plugin_kit.h>
#include <subnet/subnet.h>
#include <krx/testing/build_file.h>

#include <win/guid.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

using bandwidth_console::testing::payload;
using subnet_console::events;

constexpr GUID extension_class = krx::guid("5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A03");

payload guid_payload(const GUID& id) {
    payload p;
    p.u32(id.Data1).u16(id.Data2).u16(id.Data3);
    for (unsigned char b : id.Data4)
        p.u8(b);
    return p;
}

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

struct rendered {
    HRESULT hr;
    std::u16string text; // on failure the error's text
};

rendered colored(std::size_t row, const payload& p, COLORREF* colour = nullptr) {
    WCHAR text[512] = {};
    COLORREF chosen = 0;
    const HRESULT hr = events[row].colored_text(events[row].kind, static_cast<ULONG>(p.bytes.size()),
                                                p.bytes.data(), text, 512, &chosen);
    if (colour)
        *colour = chosen;
    return {hr, SUCCEEDED(hr) ? std::u16string(text) : error_text()};
}

rendered xml(std::size_t row, const payload& p) {
    WCHAR text[512] = {};
    const HRESULT hr =
        events[row].xml(events[row].kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), text, 512);
    return {hr, SUCCEEDED(hr) ? std::u16string(text) : error_text()};
}

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

constexpr std::size_t extension_created = 0, extension_destroyed = 1, subnet_created = 2, saved = 3,
                      properties = 4, switched = 5, manager = 6;

TEST(subnet_console_renderers, the_table_has_seven_kinds_with_their_labels_and_two_renderers_each) {
    const struct {
        GUID kind;
        const char16_t* label;
    } rows[] = {
        {EVENT_ExtensionCreated, u"Subnet Onchannel Created"},
        {EVENT_ExtensionDestroyed, u"Subnet Onchannel Destroyed"},
        {EVENT_SubnetCreated, u"Subnet Created"},
        {EVENT_SubnetsSaved, u"Save All Subnets"},
        {EVENT_SubnetPropertiesChanged, u"Subnet Properties Changed"},
        {EVENT_SubnetSwitched, u"Subnet Onchannel Enabled"},
        {EVENT_SubnetManagerChanged, u"Subnet Manager Properties Modified"},
    };
    const panekit::testing::ui_plugin& plugin = panekit::testing::ui_plugin::load(KRX_SUBNET_CONSOLE);
    ASSERT_NE(plugin.module, nullptr) << KRX_SUBNET_CONSOLE;
    krx::com::com_ptr<IEnumEVENTUI> table;
    ASSERT_EQ(plugin.enum_events(table.put()), S_OK);
    EVENTUI row[8] = {};
    ULONG fetched = 0;
    EXPECT_EQ(table->Next(8, row, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 7u);
    for (ULONG i = 0; i < 7; ++i) {
        EXPECT_TRUE(IsEqualGUID(row[i].kind, rows[i].kind)) << i;
        EXPECT_EQ(std::u16string(row[i].label), rows[i].label) << i;
        EXPECT_NE(row[i].xml, nullptr) << i;
        EXPECT_EQ(row[i].text, nullptr) << i;
        EXPECT_NE(row[i].colored_text, nullptr) << i;
    }
}

TEST(subnet_console_renderers, texts_and_xml_as_each_kind_gives_them) {
    const struct {
        const char* what;
        std::size_t row;
        payload p;
        std::u16string text, xml;
    } cases[] = {
        {"subnet created", subnet_created, payload{}.u32(0x0A010200).u32(0xFFFFFF00),
         u"Subnet 10.1.2.0/24 created.",
         u"<!-- Subnet Created -->\n\t<Address>10.1.2.0</Address>\t<Mask>255.255.255.0</Mask>"},
        {"subnet created, mask 0", subnet_created, payload{}.u32(0xC0A80000).u32(0),
         u"Subnet 192.168.0.0/0 created.",
         u"<!-- Subnet Created -->\n\t<Address>192.168.0.0</Address>\t<Mask>0.0.0.0</Mask>"},
        {"subnet created, a mask with a hole", subnet_created, payload{}.u32(0x0A000000).u32(0xFF00FF00),
         u"Subnet 10.0.0.0/24 created.",
         u"<!-- Subnet Created -->\n\t<Address>10.0.0.0</Address>\t<Mask>255.0.255.0</Mask>"},
        {"saved, no error", saved, payload{}.u32(12).text(u""),
         u"Subnet Save command stored 12 items to KRX database",
         u"<!-- Subnets Saved to KRX Database -->\n\t<ItemsSaved>12</ItemsSaved>\t<Result></Result>"},
        {"saved, an error", saved, payload{}.u32(4294967295u).text(u"disk <full> & more"),
         u"Subnet Save command stored 4294967295 items to KRX database error: disk <full> & more",
         u"<!-- Subnets Saved to KRX Database -->\n\t<ItemsSaved>4294967295</ItemsSaved> error: disk "
         u"&lt;full&gt; "
         u"&amp; more\t<Result>disk &lt;full&gt; &amp; more</Result>"},
        {"properties", properties, payload{}.u32(0x0A010200).u32(0xFFFFFF00).u32(3).text(u"R&D <east>"),
         u"Properties changed on subnet R&D <east>",
         u"\t\t<!-- Subnets Properties Changed -->\n\t\t<Subnet>10.1.2.0/24</Subnet>\n\t\t<Name>R&amp;D "
         u"&lt;east&gt;</Name>\n\t\t<Routes>3</Routes>\n"},
        {"properties, routes signed in XML", properties,
         payload{}.u32(0x0A000000).u32(0xFF000000).u32(0xFFFFFFFF).text(u""),
         u"Properties changed on subnet ",
         u"\t\t<!-- Subnets Properties Changed -->\n\t\t<Subnet>10.0.0.0/8</Subnet>\n\t\t<Name></Name>\n"
         u"\t\t<Routes>-1</Routes>\n"},
        {"in-band enabled", switched, payload{}.u8(0).u32(0x0A000000).u32(0xFF000000),
         u"Onchannel Management enabled on subnet 10.0.0.0/8",
         u"<subnet>10.0.0.0/8</subnet>\n<enable>true</enable>\n"},
        {"in-band disabled", switched, payload{}.u8(7).u32(0x0A080400).u32(0xFFFFFC00),
         u"Onchannel Management disabled on subnet 10.8.4.0/22",
         u"<subnet>10.8.4.0/22</subnet>\n<enable>false</enable>\n"},
        {"manager, empty", manager, payload{}, u"Subnet Manager properties changed: ",
         u"\t\t<!-- Subnet Manager Properties Changed -->\n"},
        {"manager, any payload", manager, payload{}.u32(1).u32(2), u"Subnet Manager properties changed: ",
         u"\t\t<!-- Subnet Manager Properties Changed -->\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COLORREF colour = 0;
        const rendered text = colored(c.row, c.p, &colour);
        EXPECT_EQ(text.hr, S_OK) << narrow(text.text);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(colour, static_cast<COLORREF>(0xFFFF80));
        const rendered x = xml(c.row, c.p);
        EXPECT_EQ(x.hr, S_OK) << narrow(x.text);
        EXPECT_EQ(x.text, c.xml);
    }
}

TEST(subnet_console_renderers, an_extension_renders_its_class_id_as_xml_and_needs_its_class_ui_as_text) {
    for (std::size_t row : {extension_created, extension_destroyed}) {
        const rendered x = xml(row, guid_payload(extension_class));
        EXPECT_EQ(x.hr, S_OK);
        EXPECT_EQ(x.text, u"   {5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A03}");
        // No plug-in gives the class a class UI here.
        EXPECT_TRUE(FAILED(colored(row, guid_payload(extension_class)).hr)) << row;
    }
}

TEST(subnet_console_renderers, short_payloads_and_overlong_texts_are_refused_with_their_sizes) {
    const struct {
        const char* what;
        std::size_t row;
        payload p;
        std::u16string text, xml;
    } cases[] = {
        {"extension, 15 bytes", extension_created, payload{}.u32(1).u32(2).u32(3).u16(4).u8(5),
         u"An underflow occured, 16 was requested when only 15 was available.",
         u"An underflow occured, 16 was requested when only 15 was available."},
        {"subnet created, 7 bytes", subnet_created, payload{}.u32(1).u16(2).u8(3),
         u"An underflow occured, 8 was requested when only 7 was available.",
         u"An underflow occured, 4 was requested when only 3 was available."},
        {"subnet created, 3 bytes", subnet_created, payload{}.u16(2).u8(3),
         u"An underflow occured, 8 was requested when only 3 was available.",
         u"An underflow occured, 4 was requested when only 3 was available."},
        {"saved, 3 bytes", saved, payload{}.u16(1).u8(2),
         u"An underflow occured, 4 was requested when only 3 was available.",
         u"An underflow occured, 4 was requested when only 3 was available."},
        {"saved, text cut", saved, payload{}.u32(1).u16(3).u16(u'a'),
         u"An underflow occured, 6 was requested when only 2 was available.",
         u"An underflow occured, 6 was requested when only 2 was available."},
        {"properties, 10 bytes", properties, payload{}.u32(1).u32(2).u16(3),
         u"An underflow occured, 4 was requested when only 2 was available.",
         u"An underflow occured, 4 was requested when only 2 was available."},
        {"properties, count 300", properties, payload{}.u32(1).u32(2).u32(3).u16(300),
         u"An overflow occured, 300 was requested when only 261 was available.",
         u"An overflow occured, 300 was requested when only 261 was available."},
        {"in-band, empty", switched, payload{},
         u"An underflow occured, 1 was requested when only 0 was available.",
         u"An underflow occured, 1 was requested when only 0 was available."},
        {"in-band, 8 bytes", switched, payload{}.u8(0).u32(1).u16(2).u8(3),
         u"An underflow occured, 8 was requested when only 7 was available.",
         u"An underflow occured, 8 was requested when only 7 was available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rendered text = colored(c.row, c.p);
        EXPECT_TRUE(FAILED(text.hr));
        EXPECT_EQ(text.text, c.text);
        const rendered x = xml(c.row, c.p);
        EXPECT_TRUE(FAILED(x.hr));
        EXPECT_EQ(x.text, c.xml);
    }

    // A text that does not fit the caller's buffer fails with what came before it, terminated inside it.
    const payload long_name =
        payload{}.u32(0x0A000000).u32(0xFF000000).u32(0).text(std::u16string(200, u'n'));
    WCHAR small[40];
    std::fill(std::begin(small), std::end(small), u'#');
    EXPECT_TRUE(FAILED(events[properties].colored_text(events[properties].kind,
                                                       static_cast<ULONG>(long_name.bytes.size()),
                                                       long_name.bytes.data(), small, 32, nullptr)));
    EXPECT_EQ(small[32], u'#') << "written past the buffer";
    EXPECT_EQ(std::u16string(small), u"Properties changed on subnet ");
}

} // namespace
