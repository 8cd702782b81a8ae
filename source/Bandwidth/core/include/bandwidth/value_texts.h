// The text forms of the bandwidth module's values and its messages. Frequencies are shown in the largest
// unit of Hz, KHz, MHz, GHz, THz, PHz not above their absolute value, in the shortest exact decimal; units
// are read without regard to case, a leading part of a unit's name being enough. Power and gain are
// hundredths of a dBm and of a dB.
//
//     bandwidth::text::frequency_text(-1000);                  // u"-1KHz"
//     io::text::input in(text.data(), text.data() + text.size());
//     std::int64_t hz = bandwidth::text::read_frequency(in);  // "1.2ghz" -> 1200000000
//
// Readers advance the input past what they consumed and leave the rest; they throw the foundation's reader
// errors ("decimal expected", "expected a unit specifier", "integer overflow", io::expected_value for a
// missing separator) and give nothing on failure. Writers throw "decimal overflow" for a frequency beyond
// 2^57 - 1 Hz.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <bandwidth/slot_allocator.h>

#include <foundation/io/text/read.h>
#include <foundation/quantities.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bandwidth::text {

// The type that the inversion reader's error names.
struct inversion_label {};

using allocation::allocation_error;
using allocation::frequency_range;

// Held in Hz, any 64-bit value the decimal carries.
struct frequency_traits {
    using value_type = std::int64_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::frequency;
    static value_type narrow(std::int64_t value) { return value; }
};

// Hundredths of a dBm; the unit is optional when reading.
using power_traits = service::power_traits;

// Hundredths of a dB; the unit is optional when reading.
struct gain_traits {
    using value_type = std::int16_t;
    static constexpr decimal factor = decimal(1, -2);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dB";
    static value_type narrow(std::int64_t value) { return ::text::narrow<std::int16_t>(value); }
};

std::u16string frequency_text(std::int64_t hz);
// Base, "-", Top: "-500KHz-500KHz".
std::u16string range_text(const frequency_range& range);
// The ranges in order, separated by ", "; the empty text for none.
std::u16string range_list_text(std::span<const frequency_range> ranges);
std::u16string power_text(std::int16_t hundredths_dbm);
std::u16string gain_text(std::int16_t hundredths_db);
// "Normal" for 0, "Inverted" for 1, "(invalid)" for any other value.
std::u16string_view inversion_text(std::uint32_t inversion);
// Degrees ":" minutes "'" seconds and a double quote, no leading zeros: 12:5'30".
std::u16string coordinate_text(const COORDINATE& coordinate);
// The latitude, ",", the longitude: 0:0'0",0:0'0".
std::u16string coordinates_text(const COORDINATES& location);

std::int64_t read_frequency(io::text::input& in);
// No order between Base and Top is required.
frequency_range read_range(io::text::input& in);
// A text that does not begin with a range is an empty list, nothing consumed; after the first range each
// ", " must be followed by a range.
std::vector<frequency_range> read_range_list(io::text::input& in);
std::int16_t read_power(io::text::input& in);
std::int16_t read_gain(io::text::input& in);
// The inversion label with the most leading characters matched (letters without regard to case; the first
// on a tie), only those consumed: "Inv", "n" and "NORMAL" read. io::expected_type<inversion_label> when no
// label matches a character.
std::uint32_t read_inversion(io::text::input& in);
// Degrees ":" minutes "'" seconds and a double quote, each a decimal byte; a missing mark is
// io::expected_value<char> of that mark.
COORDINATE read_coordinate(io::text::input& in);
// Latitude "," longitude.
COORDINATES read_coordinates(io::text::input& in);

// "The <word>, '<object text>' was invalid.": a removed object's methods fail with it.
std::u16string invalid_object_text(std::u16string_view word, std::u16string_view object_text);
// Binding errors; class_name is the bound class's name (CSlot ... CSatellite).
std::u16string binding_in_use_text(std::uint32_t value, std::u16string_view class_name);
std::u16string instance_limit_text(std::uint32_t limit, std::u16string_view class_name);

// The allocator's refusal; empty for allocation_error::none.
std::u16string_view allocation_error_text(allocation_error error);
// Slot creation: a range with Top below Base, and a range outside its pool.
std::u16string invalid_range_text(const frequency_range& range);
std::u16string outside_pool_text(const frequency_range& slot, const frequency_range& pool);

inline constexpr std::u16string_view not_reserved_text = u"A non reserved slot cannot be committed.";
inline constexpr std::u16string_view cannot_commit_now_text = u"Cannot commit reserved slot at this time.";
inline constexpr std::u16string_view only_original_allocator_text =
    u"Only original allocator can commit a reserved slot.";
inline constexpr std::u16string_view no_transponder_text =
    u"No transponder exists at the specified frequency";
inline constexpr std::u16string_view cannot_translate_text =
    u"Cannot translate a frequency that does not fall within a transponder.";
inline constexpr std::u16string_view active_slots_text = u"Cannot delete item when active slots exists.";

} // namespace bandwidth::text

template <>
struct io::type_name<bandwidth::text::inversion_label> {
    static constexpr const char* value = "enumeration<inversion_traits>";
};
