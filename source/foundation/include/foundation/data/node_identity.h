// The identity of a node as event payloads carry it, a unit type code followed by the unit's IPv4 address,
// and the text forms of both: the unit type label, "-", the dotted address (qx410l-10.3.2.1).
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/general.h>

#include <cstdint>

namespace data {

// An IPv4 address whose most significant byte is the first number of the dotted form.
struct ipv4_address {
    std::uint32_t value;
};

struct node_identity {
    enumeration<unit_type_base_traits> type;
    ipv4_address address;
};

} // namespace data

namespace io::text {

// The unit type's label, or "(invalid)" for a code without one.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, enumeration<unit_type_base_traits> type);
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, data::ipv4_address address);
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const data::node_identity& node);

} // namespace io::text
