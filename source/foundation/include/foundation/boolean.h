// _boolean<Traits>: a one-byte flag shown and read through the words of its traits. The plain form,
// _boolean<io::text::_bool__traits>, uses "true" and "false" (exact case).
#pragma once

#include <foundation/io/type_name.h>
#include <win/types.h>

template <class Traits>
struct _boolean {
    unsigned char value;
};

namespace io::text {

struct _bool__traits {
    static constexpr const char* true_label = "true";
    static constexpr const char* false_label = "false";
    static constexpr const WCHAR* true_wide_label = u"true";
    static constexpr const WCHAR* false_wide_label = u"false";
};

} // namespace io::text

namespace io {

template <>
struct type_name<_boolean<io::text::_bool__traits>> {
    static constexpr const char* value = "_boolean<struct io::text::_bool__traits>";
};

} // namespace io
