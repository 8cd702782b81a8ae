// Unit tables: the names in which a quantity is shown and typed, each with its scale in the quantity's
// base unit, by growing scale. A number is shown in the largest unit that does not exceed it
// (decimal::select_scale) and read with the unit that the text names (io::text::read_unit).
//
// The tables are constant data, complete before any code runs.
#pragma once

#include <foundation/decimal.h>
#include <foundation/io/text/stream.h>

#include <win/types.h>

#include <span>

// One row of a unit table; also an option row for io::text::read_option.
struct unit {
    const char* label;       // ANSI
    const WCHAR* wide_label; // the same text, UTF-16
    decimal scale;           // in the table's base unit
};

using unit_table = std::span<const unit>;

namespace units {

// In Hz.
inline constexpr unit frequency[] = {
    {"Hz", u"Hz", decimal(1)},         {"KHz", u"KHz", decimal(1000)},
    {"MHz", u"MHz", decimal(1000000)}, {"GHz", u"GHz", decimal(1000000000)},
    {"THz", u"THz", decimal(1, 12)},   {"PHz", u"PHz", decimal(1, 15)},
};

// In bit/s.
inline constexpr unit bitrate[] = {
    {"bps", u"bps", decimal(1)},         {"Kbps", u"Kbps", decimal(1000)},
    {"Mbps", u"Mbps", decimal(1000000)}, {"Gbps", u"Gbps", decimal(1000000000)},
    {"Tbps", u"Tbps", decimal(1, 12)},
};

// In milliseconds.
inline constexpr unit time[] = {
    {"ms", u"ms", decimal(1)},
    {"sec", u"sec", decimal(1000)},
    {"min", u"min", decimal(60000)},
};

} // namespace units

namespace io::text {

// The row whose label the text at the reading position names (io::text::read_option: letters without
// case, a leading part of a label is enough, the label with the fewest characters left over wins); the
// matched characters are consumed. No white space is skipped. generic_error "expected a unit specifier"
// when no label matches even one character.
const unit& read_unit(input& in, unit_table table);

} // namespace io::text
