// Sets of frequency ranges, sorted by base with no two members overlapping or touching (an antenna's
// visibility), their add and subtract operations, and the "Frequency Range" dialog's two ways of showing a
// range: as centre and bandwidth, or as base and top.
//
//     std::vector<RANGE> set{{10, 20}};
//     add_range(set, {20, 30});       // {[10, 30]}: touching members merge
//     subtract_range(set, {12, 15});  // {[10, 12], [15, 30]}: the remains keep the cut's end points
#pragma once

#include <Bandwidth/bandwidth.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bandwidth_console {

void add_range(std::vector<RANGE>& set, RANGE range);
void subtract_range(std::vector<RANGE>& set, RANGE range);

// The two values the dialog and the visibility list show: base and top, or the centre (Base + Top) / 2
// and the bandwidth Top - Base (each text::integer_overflow when it leaves 64 bits).
struct range_fields {
    std::int64_t first = 0;
    std::int64_t second = 0;
    bool operator==(const range_fields&) const = default;
};
range_fields fields_of(const RANGE& range, bool base_top);
// Their inverse; a bandwidth of 0 or below is taken as entered (Base = centre - bandwidth / 2, Top = Base +
// bandwidth), so the top may lie below the base.
RANGE range_from(const range_fields& fields, bool base_top);

// The range the dialog starts from for the selected rows (in list order): one row's range, the gap between
// two, the lowest base to the highest top of three or more; nothing for none.
std::optional<RANGE> initial_range(std::span<const RANGE> selected);

} // namespace bandwidth_console
