// tarnwick::node::route: one IP route of a node, and its one-line text form as the node store keeps it:
//
//     true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false
//
// The reader also takes the form without the leading flag (Enabled true) and the short form that ends
// after Interface (the three trailing flags false). Separators are matched exactly and no white space is
// skipped; a failure throws the error of what did not fit and leaves the position undefined.
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <cstdint>

namespace tarnwick::node {

// Addresses hold the first number of the dotted form in their most significant byte; Mask is a full mask.
struct route {
    bool Enabled = false;
    std::uint32_t Network = 0;
    std::uint32_t Mask = 0;
    std::uint32_t Gateway = 0;
    std::int32_t Interface = 0;
    bool HeaderComp = false;
    bool PayloadComp = false;
    bool Encrypt = false;

    friend bool operator==(const route&, const route&) = default;
};

// Matches the routes with the wanted one's Network and Mask; the other fields take no part.
struct route_key_match {
    route wanted;

    bool operator()(const route& other) const noexcept {
        return other.Network == wanted.Network && other.Mask == wanted.Mask;
    }
};

} // namespace tarnwick::node

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const tarnwick::node::route& value);

template <>
struct reader<tarnwick::node::route> {
    static tarnwick::node::route read(input& in);
};

} // namespace io::text
