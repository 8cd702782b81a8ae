// The text forms the inventory stores its values in: frequencies with the unit chosen on the absolute
// value, ranges, powers, coordinates and allocation labels, each in its shortest exact decimal form.
#pragma once

#include <Bandwidth/bandwidth.h>

#include <cstdint>
#include <string>

namespace bandwidth {

// Decimal digits, no leading zeros: object ids in key names.
std::u16string decimal_text(std::uint64_t value);
// 14250000000 is "14.25GHz", -500000 "-500KHz", 999 "999Hz".
std::u16string frequency_text(std::int64_t hz);
// Base, "-", Top: "-18MHz-18MHz".
std::u16string range_text(const RANGE& range);
// Hundredths of a dBm: -350 is "-3.5dBm".
std::u16string power_text(std::int16_t hundredths);
// Degrees, minutes and seconds of latitude, then of longitude: 0:0'0",0:0'0".
std::u16string coordinates_text(const COORDINATES& location);
// "Free", "Reserved", "Committed", "Persistant"; "(invalid)" for any other value.
std::u16string allocation_text(std::uint8_t allocation);

} // namespace bandwidth
