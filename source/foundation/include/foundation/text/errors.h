// Errors of number conversion: a value that does not fit its type, or a negative value where only
// non-negative ones are allowed.
#pragma once

#include <foundation/error.h>

namespace text {

struct integer_overflow : static_error_impl<integer_overflow> {
    static constexpr const WCHAR* text = u"integer overflow";
};

struct unexpected_negative : static_error_impl<unexpected_negative> {
    static constexpr const WCHAR* text = u"unexpected negative";
};

} // namespace text
