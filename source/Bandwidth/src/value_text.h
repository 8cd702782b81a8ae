// The text forms of the inventory's values that the value texts library leaves to the module: object ids
// and allocation labels. Frequencies, ranges, powers and coordinates are bandwidth::text's.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <bandwidth/slot_allocator.h>
#include <bandwidth/value_texts.h>

#include <cstdint>
#include <string>

namespace bandwidth {

// Decimal digits, no leading zeros: object ids in key names.
std::u16string decimal_text(std::uint64_t value);
// Base, "-", Top in frequency texts: "-18MHz-18MHz".
inline std::u16string range_text(const RANGE& range) {
    return text::range_text(allocation::frequency_range{range.Base, range.Top});
}
using text::coordinates_text;
// "Free", "Reserved", "Committed", "Persistant"; "(invalid)" for any other value.
std::u16string allocation_text(std::uint8_t allocation);

} // namespace bandwidth
