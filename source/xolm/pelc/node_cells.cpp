/*
 * Turns one cell of a route or QoS rule list into text and back, and picks the editor for a
 * column. The column number is the key that a switch in each public function maps to a field, so
 * the editor, write and read functions of a list must agree on the numbering. Numbers, addresses
 * and bit rates go through the text reader, while choice cells are told apart by a single
 * character. Column 0 and numbers past the last column reach the default cases, which give no
 * editor, no text and no change.
 */
#include "node_cells.h"

#include <xolm/core/bit_rate.h>

#include <foundation/io/text/read.h>

#include <array>
#include <cstdint>
#include <iterator>

namespace pelc::cells {

namespace {

using io::text::input;
using io::text::output_stream;
using tarnwick::node::qos_rule;
using tarnwick::node::route;

// The write functions repeat these words and the read functions test one character of them, so a
// changed word has to be changed in all three places.
constexpr const WCHAR* interface_choices[] = {u"Ethernet", u"Satellite"};
constexpr const WCHAR* enabled_choices[] = {u"Enabled", u"Disabled"};
constexpr const WCHAR* on_off_choices[] = {u"On", u"Off"};

// The protocol labels in table order, for the protocol cell's list.
constexpr auto protocol_choices = [] {
    // Sized from the label table, so a protocol added there joins the list without a change here.
    // The finished array has static storage, which keeps the span that qos_editor returns valid.
    std::array<const WCHAR*, std::size(labels::qos_protocol_options)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = labels::qos_protocol_options[i].wide_label;
    return names;
}();

constexpr column_editor text_editor{editor_kind::text, {}};

// "Enabled" / "Satellite" / "On": the list's choice, told by one character as the list spells them.
bool starts_with(const WCHAR* text, WCHAR first) noexcept {
    // Case matters, and an empty text gives false, so an empty choice cell reads as Ethernet or
    // Disabled.
    return text[0] == first;
}
bool second_is(const WCHAR* text, WCHAR second) noexcept {
    // The first unit is tested before text[1] is read, because an empty text ends at text[0].
    return text[0] != 0 && text[1] == second;
}

std::uint8_t read_byte(input& in) {
    // Reading through integer<unsigned char> takes the digits "12" as the number 12 and not as one
    // character.
    return io::text::read<integer<unsigned char>>(in).value;
}
std::uint16_t read_port(input& in) {
    return io::text::read<integer<unsigned short>>(in).value;
}

void write_address_and_prefix(output_stream<WCHAR>& out, std::uint32_t address, std::uint8_t prefix) {
    io::text::write_dotted_quad(out, address) << "/";
    out << integer<unsigned char>{prefix};
}
void write_ports(output_stream<WCHAR>& out, std::uint16_t low, std::uint16_t high) {
    out << integer<unsigned short>{low} << "/" << integer<unsigned short>{high};
}

// Both halves read before either is stored.
void read_address_and_prefix(input& in, std::uint32_t& address, std::uint8_t& prefix) {
    const std::uint32_t a = io::text::read_dotted_quad(in);
    io::text::require(in, '/');
    const std::uint8_t p = read_byte(in);
    address = a;
    prefix = p;
}
void read_ports(input& in, std::uint16_t& low, std::uint16_t& high) {
    const std::uint16_t l = read_port(in);
    // The slash is required: "80/443" gives 80 and 443, while "80" alone throws before either port
    // is stored.
    io::text::require(in, '/');
    const std::uint16_t h = read_port(in);
    low = l;
    high = h;
}

} // namespace

column_editor route_editor(int column) noexcept {
    switch (column) {
    case 1:
    case 2:
    case 3:
        return text_editor;
    case 4:
        // The returned span points at the static array and owns nothing, so the editor can be
        // copied freely.
        return {editor_kind::list, interface_choices};
    case 5:
    case 6:
    case 7:
        return {editor_kind::list, enabled_choices};
    default:
        return {};
    }
}

column_editor qos_editor(int column) noexcept {
    switch (column) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
        return text_editor;
    case 5:
        return {editor_kind::list, protocol_choices};
    case 9:
    case 10:
        return {editor_kind::list, on_off_choices};
    default:
        return {};
    }
}

void write_route_cell(output_stream<WCHAR>& out, const route& value, int column) {
    switch (column) {
    case 1:
        io::text::write_dotted_quad(out, value.Network);
        break;
    case 2:
        io::text::write_dotted_quad(out, value.Mask);
        break;
    case 3:
        io::text::write_dotted_quad(out, value.Gateway);
        break;
    case 4:
        // Every non-zero Interface shows as Satellite, and reading that word back stores 1.
        out << (value.Interface != 0 ? u"Satellite" : u"Ethernet");
        break;
    case 5:
        out << (value.HeaderComp ? u"Enabled" : u"Disabled");
        break;
    case 6:
        out << (value.PayloadComp ? u"Enabled" : u"Disabled");
        break;
    case 7:
        out << (value.Encrypt ? u"Enabled" : u"Disabled");
        break;
    default:
        break;
    }
}

void write_qos_cell(output_stream<WCHAR>& out, const qos_rule& value, int column) {
    switch (column) {
    case 1:
        write_address_and_prefix(out, value.SourceAddress, value.SourceMask);
        break;
    case 2:
        write_ports(out, value.SourcePortMin, value.SourcePortMax);
        break;
    case 3:
        write_address_and_prefix(out, value.DestinationAddress, value.DestinationMask);
        break;
    case 4:
        write_ports(out, value.DestinationPortMin, value.DestinationPortMax);
        break;
    case 5:
        // Column 5 is read back by read<qos_rule::protocol>, so this output, that reader and the
        // labels in protocol_choices have to share one set of spellings.
        out << value.Protocol;
        break;
    case 6:
        out << integer<unsigned char>{value.Priority};
        break;
    case 7:
        io::text::write_bit_rate64(out, value.MinBW);
        break;
    case 8:
        io::text::write_bit_rate64(out, value.MaxBW);
        break;
    case 9:
        out << (value.Filter ? u"On" : u"Off");
        break;
    case 10:
        out << (value.WRED ? u"On" : u"Off");
        break;
    default:
        break;
    }
}

void read_route_cell(route& value, int column, const WCHAR* text) {
    // The reader serves columns 1 to 3. Columns 4 to 7 look at the text itself, so they take any
    // text without throwing.
    input in(text);
    switch (column) {
    case 1:
        value.Network = io::text::read_dotted_quad(in);
        break;
    case 2:
        value.Mask = io::text::read_dotted_quad(in);
        break;
    case 3:
        value.Gateway = io::text::read_dotted_quad(in);
        break;
    case 4:
        value.Interface = starts_with(text, u'S') ? 1 : 0;
        break;
    case 5:
        value.HeaderComp = starts_with(text, u'E');
        break;
    case 6:
        value.PayloadComp = starts_with(text, u'E');
        break;
    case 7:
        value.Encrypt = starts_with(text, u'E');
        break;
    default:
        break;
    }
}

void read_qos_cell(qos_rule& value, int column, const WCHAR* text) {
    input in(text);
    switch (column) {
    case 1:
        read_address_and_prefix(in, value.SourceAddress, value.SourceMask);
        break;
    case 2:
        read_ports(in, value.SourcePortMin, value.SourcePortMax);
        break;
    case 3:
        read_address_and_prefix(in, value.DestinationAddress, value.DestinationMask);
        break;
    case 4:
        read_ports(in, value.DestinationPortMin, value.DestinationPortMax);
        break;
    case 5:
        value.Protocol = io::text::read<qos_rule::protocol>(in);
        break;
    case 6:
        value.Priority = read_byte(in);
        break;
    case 7:
        value.MinBW = io::text::read_bit_rate64(in);
        break;
    case 8:
        value.MaxBW = io::text::read_bit_rate64(in);
        break;
    case 9:
        // "On" and "Off" share their first letter, so the second decides: 'n' gives true, while
        // "Off" or an empty text gives false.
        value.Filter = second_is(text, u'n');
        break;
    case 10:
        value.WRED = second_is(text, u'n');
        break;
    default:
        break;
    }
}

} // namespace pelc::cells
