// The two errors of the unit datagram format.
#pragma once

#include <foundation/error.h>

namespace tarnwick::mcm {

// A write would pass the end of a datagram's room, or a received datagram does not fit it.
struct buffer_overflow : static_error_impl<buffer_overflow> {
    static constexpr const WCHAR* text = u"buffer overflow";
};

// A reply is shorter than its header or items claim, or its header is not the expected one.
struct invalid_response : static_error_impl<invalid_response> {
    static constexpr const WCHAR* text = u"Invalid Response";
};

} // namespace tarnwick::mcm
