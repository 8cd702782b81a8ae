// Pieces shared by the text forms of the node's records.
#pragma once

#include <foundation/boolean.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

namespace tarnwick::node::detail {

inline io::text::output_stream<WCHAR>& write_flag(io::text::output_stream<WCHAR>& out, bool value) {
    return out << (value ? io::text::_bool__traits::true_wide_label
                         : io::text::_bool__traits::false_wide_label);
}

// "true" or "false", exact case.
inline bool read_flag(io::text::input& in) {
    return io::text::read<_boolean<io::text::_bool__traits>>(in).value != 0;
}

} // namespace tarnwick::node::detail
