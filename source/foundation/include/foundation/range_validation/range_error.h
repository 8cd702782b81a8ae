// The error of an entered number outside its field's limits, for numbers with units (number<Traits>).
//
//     throw range_validation::range_error<number<console::bitrate_traits>>(0, minimum);
//     // "The entered value must be greater than or equal to 64Kbps"
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/number.h>

#include <win/types.h>

#include <cstddef>
#include <memory>

namespace range_validation {

template <class Number>
struct range_error : error {
    using limit_type = typename Number::value_type;

    range_error(int which_limit, limit_type passed_limit) : which(which_limit), limit(passed_limit) {}

    // Unlike most errors this one writes through a checked stream: a buffer too small for the whole text
    // throws io::overflow, with what fitted before the failing piece left in the buffer.
    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::output_stream<WCHAR> out(size, buffer);
        out << (which == 0 ? "The entered value must be greater than or equal to "
                           : "The entered value must be less than or equal to ")
            << Number{limit};
    }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }

    int which;        // 0: the value lies below the minimum; otherwise above the maximum
    limit_type limit; // the limit that the value passed
};

} // namespace range_validation
