#include "renderers.h"

#include "subnet_text.h"

#include <panekit/event_renderers.h>
#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>
#include <subnet/subnet.h>

#include <krx/com/ptr.h>
#include <win/guid.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace subnet_console {

namespace {

using io::binary::input;
using out_stream = io::text::output_stream<WCHAR>;
using krx::com::com_ptr;

constexpr COLORREF light_cyan = 0xFFFF80;

using panekit::renderers::read;

// A counted text; 260 characters or more are io::overflow(count, 261), before its characters are read.
std::u16string read_text(input& in) {
    const auto count = read<std::uint16_t>(in);
    if (count >= 260)
        throw io::overflow(count, 261);
    in.require(std::size_t{count} * 2);
    std::u16string text(count, u'\0');
    for (char16_t& c : text)
        c = static_cast<char16_t>(read<std::uint16_t>(in));
    return text;
}

GUID read_guid(input& in) {
    in.require(16);
    GUID id{};
    id.Data1 = read<std::uint32_t>(in);
    id.Data2 = read<std::uint16_t>(in);
    id.Data3 = read<std::uint16_t>(in);
    for (unsigned char& b : id.Data4)
        b = read<std::uint8_t>(in);
    return id;
}

using panekit::renderers::put;

using panekit::renderers::put_piece;

void put_dotted(out_stream& out, std::uint32_t value) {
    put(out, dotted_text(value));
}

void put_subnet(out_stream& out, std::uint32_t address, std::uint32_t mask) {
    put(out, subnet_text(address, mask));
}

using panekit::renderers::put_escaped;

std::u16string registry_form(const GUID& id) {
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// The name of the class UI of the extension's class, in its alternative wording.
std::u16string extension_name(const GUID& id) {
    com_ptr<ui::IInformation> information;
    com::check(QueryClassUI(id, ui::IID_IInformation, information.put_void()));
    if (!information)
        throw bad_pointer{};
    WCHAR name[260] = {};
    com::check(information->QueryName(0x80000000u, name, 260));
    return name;
}

// --- coloured text ---

template <bool created>
void extension_text(input& in, out_stream& out, COLORREF& colour) {
    const std::u16string name = extension_name(read_guid(in));
    put(out, "Extension '");
    put(out, name);
    put(out, created ? "' created." : "' destroyed.");
    colour = light_cyan;
}

void subnet_created_text(input& in, out_stream& out, COLORREF& colour) {
    in.require(8);
    const auto address = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    put(out, "Subnet ");
    put_subnet(out, address, mask);
    put(out, " created.");
    colour = light_cyan;
}

void saved_text(input& in, out_stream& out, COLORREF& colour) {
    const auto items = read<std::uint32_t>(in);
    const std::u16string result = read_text(in);
    put(out, "Subnet Save command stored ");
    put_piece(out, [&](out_stream& piece) { piece << integer<unsigned long>{items}; });
    put(out, " items to KRX database");
    if (!result.empty()) {
        put(out, " error: ");
        put(out, result);
    }
    colour = light_cyan;
}

void properties_text(input& in, out_stream& out, COLORREF& colour) {
    in.require(8);
    read<std::uint32_t>(in);
    read<std::uint32_t>(in);
    read<std::uint32_t>(in);
    const std::u16string name = read_text(in);
    put(out, "Properties changed on subnet ");
    put(out, name);
    colour = light_cyan;
}

// The in-band management record: the flag byte (0: enabled), then address and mask.
struct switched {
    bool enabled = false;
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};

switched read_switched(input& in) {
    switched s;
    s.enabled = read<std::uint8_t>(in) == 0;
    in.require(8);
    s.address = read<std::uint32_t>(in);
    s.mask = read<std::uint32_t>(in);
    return s;
}

void switched_text(input& in, out_stream& out, COLORREF& colour) {
    const switched s = read_switched(in);
    put(out, "Onchannel Management ");
    put(out, s.enabled ? "enabled" : "disabled");
    put(out, " on subnet ");
    put_subnet(out, s.address, s.mask);
    colour = light_cyan;
}

void manager_text(input&, out_stream& out, COLORREF& colour) {
    put(out, "Subnet Manager properties changed: ");
    colour = light_cyan;
}

// --- XML ---

void subnet_created_xml(input& in, out_stream& out) {
    const auto address = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    put(out, "<!-- Subnet Created -->\n\t<Address>");
    put_dotted(out, address);
    put(out, "</Address>\t<Mask>");
    put_dotted(out, mask);
    put(out, "</Mask>");
}

void saved_xml(input& in, out_stream& out) {
    const auto items = read<std::uint32_t>(in);
    const std::u16string result = read_text(in);
    put(out, "<!-- Subnets Saved to KRX Database -->\n\t<ItemsSaved>");
    put_piece(out, [&](out_stream& piece) { piece << integer<unsigned long>{items}; });
    put(out, "</ItemsSaved>");
    if (!result.empty()) {
        put(out, " error: ");
        put_escaped(out, result);
    }
    put(out, "\t<Result>");
    put_escaped(out, result);
    put(out, "</Result>");
}

void properties_xml(input& in, out_stream& out) {
    in.require(8);
    const auto address = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    const auto routes = read<std::int32_t>(in);
    const std::u16string name = read_text(in);
    put(out, "\t\t<!-- Subnets Properties Changed -->\n\t\t<Subnet>");
    put_subnet(out, address, mask);
    put(out, "</Subnet>\n\t\t<Name>");
    put_escaped(out, name);
    put(out, "</Name>\n\t\t<Routes>");
    put_piece(out, [&](out_stream& piece) { piece << integer<long>{routes}; });
    put(out, "</Routes>\n");
}

void manager_xml(input&, out_stream& out) {
    put(out, "\t\t<!-- Subnet Manager Properties Changed -->\n");
}

void extension_xml(input& in, ui::event::xml_output& out) {
    const std::u16string id = registry_form(read_guid(in));
    out.set_indent(3);
    out << std::u16string_view(id);
}

void switched_xml(input& in, ui::event::xml_output& out) {
    const switched s = read_switched(in);
    WCHAR scratch[32];
    out_stream subnet(scratch);
    put_subnet(subnet, s.address, s.mask);
    out << io::xml::element{"subnet"} << std::u16string_view(subnet.text()) << io::xml::terminator << "\n";
    out << io::xml::element{"enable"} << (s.enabled ? "true" : "false") << io::xml::terminator << "\n";
}

using panekit::renderers::colored;
using panekit::renderers::written;
using panekit::renderers::xml;

constexpr GUID extension_created_kind = EVENT_ExtensionCreated;
constexpr GUID extension_destroyed_kind = EVENT_ExtensionDestroyed;
constexpr GUID subnet_created_kind = EVENT_SubnetCreated;
constexpr GUID subnets_saved_kind = EVENT_SubnetsSaved;
constexpr GUID properties_changed_kind = EVENT_SubnetPropertiesChanged;
constexpr GUID switched_kind = EVENT_SubnetSwitched;
constexpr GUID manager_changed_kind = EVENT_SubnetManagerChanged;

} // namespace

const panekit::event_row events[event_count] = {
    {&extension_created_kind, written<extension_xml, 0>, nullptr, colored<extension_text<true>>,
     u"Subnet Onchannel Created"},
    {&extension_destroyed_kind, written<extension_xml, 0>, nullptr, colored<extension_text<false>>,
     u"Subnet Onchannel Destroyed"},
    {&subnet_created_kind, xml<subnet_created_xml>, nullptr, colored<subnet_created_text>, u"Subnet Created"},
    {&subnets_saved_kind, xml<saved_xml>, nullptr, colored<saved_text>, u"Save All Subnets"},
    {&properties_changed_kind, xml<properties_xml>, nullptr, colored<properties_text>,
     u"Subnet Properties Changed"},
    {&switched_kind, written<switched_xml, 0>, nullptr, colored<switched_text>, u"Subnet Onchannel Enabled"},
    {&manager_changed_kind, xml<manager_xml>, nullptr, colored<manager_text>,
     u"Subnet Manager Properties Modified"},
};

} // namespace subnet_console
