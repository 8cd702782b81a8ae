// The label reader of display names: picks the row of an option table whose label shares the longest
// prefix with the text (letters without case, at most the label's length), the earlier row on equal
// counts, and consumes the matched characters. Unlike io::text::read_option (fewest unmatched), so "sat"
// names "satellite" and "s" the first row that starts with "s".
#pragma once

#include <foundation/io/errors.h>
#include <foundation/io/text/stream.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/option.h>

namespace naming {

// The row that matched longest, or null when no label matched even one character; count is the number
// of characters matched. Consumes nothing.
const labels::option* match_longest_label(const io::text::input& in, labels::table rows,
                                          std::size_t& count) noexcept;

// The value of the matched row, its characters consumed; io::expected_type<enumeration<Traits>> when no
// label matches (the program specialises io::type_name for it). Traits::options is the table.
template <class Traits>
std::int32_t read_label(io::text::input& in) {
    std::size_t count = 0;
    const labels::option* row = match_longest_label(in, labels::table(Traits::options), count);
    if (!row)
        throw io::expected_type<enumeration<Traits>>{};
    in.advance(count);
    return row->value;
}

} // namespace naming
