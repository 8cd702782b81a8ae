// Thrown by value when an enumeration's option index or value lies outside its label table. They are not
// errors of the hierarchy: a handler for `error` does not catch them.
#pragma once

#include <cstdint>

namespace data {

// The offending index into the table of E.
template <class E>
struct invalid_option {
    std::int32_t index;
};

// The offending value of E.
template <class E>
struct invalid_value {
    std::int32_t value;
};

} // namespace data
