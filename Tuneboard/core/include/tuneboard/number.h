// Number text of the editors: decimal numbers with a unit or plain suffix, the unit tables, and the
// integer readers shared by the configuration text and the pages. Every failure is a tuneboard::error.
#pragma once

#include <foundation/decimal.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tuneboard {

struct unit_row {
    const char* name;
    decimal scale;
};

// Each unit twice, without and with a leading blank, by growing scale.
extern const unit_row frequency_units[10];
extern const unit_row bit_rate_units[10];
extern const unit_row time_units[4];

// "0" for zero, "-" for a negative value, the point where the exponent puts it.
std::string format_decimal(const decimal& value);

// value with the unit row chosen for it: the last row whose scale does not exceed |value|, else the
// first row; 512000 bit/s reads "512 Kbps", 0 bit/s "0 bps".
std::string format_with_unit(const decimal& value, std::span<const unit_row> units);
std::string format_bit_rate(std::uint32_t bits_per_second);
std::string format_milliseconds(std::uint16_t milliseconds);

// An optional sign, digits with at most one point; the cursor moves past the number.
// "decimal expected", "decimal overflow".
decimal read_decimal(const char*& cursor);

// The scale of the unit at the cursor, found by eliminating the rows that differ position by position
// (A to Z folded). "expected a unit specifier" unless exactly one row is left.
decimal read_unit(const char*& cursor, std::span<const unit_row> units);

// Consumes suffix when the text continues with all of it (case kept); true when it did.
bool skip_suffix(const char*& cursor, std::string_view suffix) noexcept;

// The value cut to an integer toward zero; "negative not allowed", "integer overflow" above max.
std::uint32_t to_unsigned(const decimal& value, std::uint32_t max);
std::int32_t to_signed32(const decimal& value);

// Plain integers without a point. Unsigned: optional "+", "-" is "negative not allowed"; digits of the
// base until the first other character, "integer overflow" past max, "integer expected" without a digit.
std::uint32_t read_unsigned(const char*& cursor, std::uint32_t max, unsigned base = 10);
std::int32_t read_signed32(const char*& cursor);

// value / scale as a stored unsigned integer of at most max (the reading of a scaled kind).
std::uint32_t scaled_to_unsigned(const decimal& value, const decimal& scale, std::uint32_t max);

} // namespace tuneboard
