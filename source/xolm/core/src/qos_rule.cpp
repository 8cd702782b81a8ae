/*
 * Writes a qos_rule as one line of text and reads the same text back, with the protocol going
 * through a label table. The two rule functions are mirror images: the separators and the order of
 * the values must change in both together, or written rules no longer read back. The small helpers
 * keep the form of addresses, ports and bytes in one place.
 */
#include <xolm/core/qos_rule.h>

#include <xolm/core/bit_rate.h>
#include <xolm/core/enumerations.h>

#include "record_text.h"

#include <foundation/labels/option_label.h>

#include <string_view>

namespace io::text {

using tarnwick::node::qos_rule;

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, qos_rule::protocol value) {
    return out << labels::option_label<qos_rule::protocol>{value};
}

// Starts from a row's position in the label table, while operator<< above starts from the
// protocol's value.
output_stream<WCHAR>& write_protocol_at(output_stream<WCHAR>& out, std::int32_t position) {
    const labels::option& row =
        labels::option_at<qos_rule::protocol>(tarnwick::node::protocol_labels, position);
    return out << row.wide_label;
}

qos_rule::protocol reader<qos_rule::protocol>::read(input& in) {
    std::size_t count = 0;
    const labels::option* row = tarnwick::match_label(in, tarnwick::node::protocol_labels, count);
    // Without a matching label this throws before the input is advanced by count, so the advance
    // below happens just for text that was recognised.
    if (!row)
        throw expected_type<qos_rule::protocol>{};
    in.advance(count);
    return static_cast<qos_rule::protocol>(row->value);
}

namespace {

output_stream<WCHAR>& write_address_and_prefix(output_stream<WCHAR>& out, std::uint32_t address,
                                               std::uint8_t prefix) {
    write_dotted_quad(out, address) << "/";
    return out << integer<unsigned char>{prefix};
}

output_stream<WCHAR>& write_ports(output_stream<WCHAR>& out, std::uint16_t low, std::uint16_t high) {
    return out << integer<unsigned short>{low} << "/" << integer<unsigned short>{high};
}

std::uint8_t read_byte(input& in) {
    return io::text::read<integer<unsigned char>>(in).value;
}

std::uint16_t read_port(input& in) {
    return io::text::read<integer<unsigned short>>(in).value;
}

} // namespace

// Ports 80 to 90 come out as 80/90, and the slash also joins an address with its mask and the
// lower rate with the upper one; a comma and a space part the groups.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const qos_rule& value) {
    using tarnwick::node::detail::write_flag;
    write_flag(out, value.Enabled) << ", ";
    write_address_and_prefix(out, value.SourceAddress, value.SourceMask) << ", ";
    write_ports(out, value.SourcePortMin, value.SourcePortMax) << ", ";
    write_address_and_prefix(out, value.DestinationAddress, value.DestinationMask) << ", ";
    write_ports(out, value.DestinationPortMin, value.DestinationPortMax) << ", ";
    out << value.Protocol << ", " << integer<unsigned char>{value.Priority} << ", ";
    write_bit_rate64(out, value.MinBW) << "/";
    write_bit_rate64(out, value.MaxBW) << ", ";
    write_flag(out, value.Filter) << ", ";
    return write_flag(out, value.WRED);
}

qos_rule reader<qos_rule>::read(input& in) {
    using tarnwick::node::detail::read_flag;
    // The rule is built in a local and returned at the end, so an exception from one part leaves
    // no half-read rule with the caller.
    qos_rule value;
    value.Enabled = read_flag(in);
    require(in, ", ");
    value.SourceAddress = read_dotted_quad(in);
    require(in, "/");
    value.SourceMask = read_byte(in);
    require(in, ", ");
    value.SourcePortMin = read_port(in);
    require(in, "/");
    value.SourcePortMax = read_port(in);
    require(in, ", ");
    value.DestinationAddress = read_dotted_quad(in);
    require(in, "/");
    value.DestinationMask = read_byte(in);
    require(in, ", ");
    value.DestinationPortMin = read_port(in);
    require(in, "/");
    value.DestinationPortMax = read_port(in);
    require(in, ", ");
    value.Protocol = io::text::read<qos_rule::protocol>(in);
    require(in, ", ");
    value.Priority = read_byte(in);
    require(in, ", ");
    value.MinBW = read_bit_rate64(in);
    require(in, "/");
    value.MaxBW = read_bit_rate64(in);
    require(in, ", ");
    value.Filter = read_flag(in);
    require(in, ", ");
    value.WRED = read_flag(in);
    return value;
}

} // namespace io::text
