#include <xolm/core/route.h>

#include "record_text.h"

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const tarnwick::node::route& value) {
    using tarnwick::node::detail::write_flag;
    write_flag(out, value.Enabled) << ", ";
    write_dotted_quad(out, value.Network) << ", ";
    write_dotted_quad(out, value.Mask) << ", ";
    write_dotted_quad(out, value.Gateway) << ", ";
    out << integer<int>{value.Interface} << ", ";
    write_flag(out, value.HeaderComp) << ", ";
    write_flag(out, value.PayloadComp) << ", ";
    return write_flag(out, value.Encrypt);
}

tarnwick::node::route reader<tarnwick::node::route>::read(input& in) {
    using tarnwick::node::detail::read_flag;
    tarnwick::node::route value;
    const WCHAR* start = in.position();
    try {
        value.Enabled = read_flag(in);
        require(in, ", ");
    } catch (const expected_type<_boolean<_bool__traits>>&) {
        // The form without the flag starts with the network.
        in.set_position(start);
        value.Enabled = true;
    }
    value.Network = read_dotted_quad(in);
    require(in, ", ");
    value.Mask = read_dotted_quad(in);
    require(in, ", ");
    value.Gateway = read_dotted_quad(in);
    require(in, ", ");
    value.Interface = io::text::read<integer<int>>(in).value;
    if (!in.match(", "))
        return value;
    value.HeaderComp = read_flag(in);
    require(in, ", ");
    value.PayloadComp = read_flag(in);
    require(in, ", ");
    value.Encrypt = read_flag(in);
    return value;
}

} // namespace io::text
