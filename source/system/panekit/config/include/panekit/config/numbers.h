// A number<Traits> field read into its storage type: the decimal and its unit as the foundation reads them,
// the count of the traits' resolution cut toward zero, then checked against the storage type. A negative
// count for an unsigned field is text::unexpected_negative, any other count outside it
// text::integer_overflow.
#pragma once

#include <foundation/number.h>
#include <foundation/text/errors.h>
#include <foundation/text/narrow.h>

#include <cstdint>
#include <type_traits>

namespace ui::config {

template <class Storage>
Storage narrow_count(std::int64_t count) {
    if constexpr (sizeof(Storage) == 8) {
        if (count < 0) {
            if constexpr (std::is_unsigned_v<Storage>)
                throw ::text::unexpected_negative{};
        }
        return static_cast<Storage>(count);
    } else {
        return ::text::narrow<Storage>(count, ::text::negative_error::unexpected_negative);
    }
}

template <class Traits, class Storage>
Storage read_number(io::text::input& in) {
    decimal count;
    if constexpr (number_detail::has_unit_table<Traits>)
        count = number_detail::read(in, Traits::table, Traits::factor, Traits::offset);
    else
        count = number_detail::read(in, Traits::fixed_unit, Traits::factor, Traits::offset);
    return narrow_count<Storage>(count.to_integer());
}

} // namespace ui::config
