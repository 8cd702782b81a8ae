/*
 * Turns frequencies, powers, gains, inversions and coordinates into UTF-16 text, reads the same
 * forms back from a text input, and words the messages for failed allocations and bindings.
 * Writing and reading a quantity with a unit go through the same traits type, so the two
 * directions have to change together. Ranges and lists are built from the single-value functions
 * both ways, with "-" inside a range and ", " between ranges. The readers consume the input as
 * they go and report bad text by throwing, except that a list whose first range can't be read
 * comes back empty.
 */
#include <bandwidth/value_texts.h>

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/number.h>

#include <iterator>

namespace bandwidth::text {

namespace {

// Long enough for any frequency, power or gain with its unit.
constexpr std::size_t value_capacity = 64;

template <class Traits>
std::u16string written(typename Traits::value_type value) {
    // The stream writes into this stack buffer, so its text is copied into the returned string
    // before the buffer goes away.
    WCHAR buffer[value_capacity];
    io::text::output_stream<WCHAR> out(buffer);
    out << number<Traits>{value};
    return std::u16string(out.text());
}

// Digits come out lowest first, so each goes in front of the ones before: 305 grows as "5", "05",
// "305". The loop tests at its end, which makes 0 give "0" and not an empty text.
std::u16string decimal_text(std::uint32_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

} // namespace

std::u16string frequency_text(std::int64_t hz) {
    return written<frequency_traits>(hz);
}

std::u16string range_text(const frequency_range& range) {
    return frequency_text(range.base) + u"-" + frequency_text(range.top);
}

// An empty list gives an empty text. The separator goes before each range but the first, which is
// the form read_range_list takes apart again.
std::u16string range_list_text(std::span<const frequency_range> ranges) {
    std::u16string text;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i)
            text += u", ";
        text += range_text(ranges[i]);
    }
    return text;
}

std::u16string power_text(std::int16_t hundredths_dbm) {
    return written<power_traits>(hundredths_dbm);
}

// The value counts hundredths, so 4250 is written as "42.5dB".
std::u16string gain_text(std::int16_t hundredths_db) {
    return written<gain_traits>(hundredths_db);
}

// The views point at string literals, so they stay valid after the call. The "(invalid)" text
// doesn't read back: read_inversion finds no label that starts with "(" and throws.
std::u16string_view inversion_text(std::uint32_t inversion) {
    switch (inversion) {
    case 0:
        return u"Normal";
    case 1:
        return u"Inverted";
    default:
        return u"(invalid)";
    }
}

// The numbers are not padded: 1, 2 and 3 give 1:2'3". read_coordinate expects these same three
// marks, the closing quote included.
std::u16string coordinate_text(const COORDINATE& coordinate) {
    return decimal_text(coordinate.Degree) + u":" + decimal_text(coordinate.Minute) + u"'" +
           decimal_text(coordinate.Second) + u"\"";
}

std::u16string coordinates_text(const COORDINATES& location) {
    return coordinate_text(location.Latitude) + u"," + coordinate_text(location.Longitude);
}

std::int64_t read_frequency(io::text::input& in) {
    return io::text::read<number<frequency_traits>>(in).value;
}

frequency_range read_range(io::text::input& in) {
    frequency_range range;
    range.base = read_frequency(in);
    io::text::require(in, "-");
    range.top = read_frequency(in);
    return range;
}

std::vector<frequency_range> read_range_list(io::text::input& in) {
    std::vector<frequency_range> ranges;
    // The start is kept so that a failed first range leaves the input where it was, even if part
    // of the range had been consumed.
    const WCHAR* start = in.position();
    try {
        ranges.push_back(read_range(in));
    } catch (const error&) {
        in.set_position(start);
        return {};
    }
    // Once a separator has matched, a range must follow. An error here is outside the try block
    // and reaches the caller, so a list that breaks off after its first range is not returned in
    // part.
    while (in.match(u", "))
        ranges.push_back(read_range(in));
    return ranges;
}

std::int16_t read_power(io::text::input& in) {
    return io::text::read<number<power_traits>>(in).value;
}

std::int16_t read_gain(io::text::input& in) {
    return io::text::read<number<gain_traits>>(in).value;
}

// Picks the label that shares the longest start with the input, ignoring the case of ASCII
// letters. A shortened label is enough: "inv" matches three characters of "Inverted" and none of
// "Normal", so it gives 1.
std::uint32_t read_inversion(io::text::input& in) {
    static constexpr std::u16string_view labels[] = {u"Normal", u"Inverted"};
    auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
    std::size_t best = 0;
    std::uint32_t chosen = 0;
    for (std::uint32_t i = 0; i < std::size(labels); ++i) {
        std::size_t matched = 0;
        // Peeking looks ahead without consuming, so each label is compared from the same place in
        // the input.
        while (matched < labels[i].size() && lower(in.peek(matched)) == lower(labels[i][matched]))
            ++matched;
        if (matched > best) {
            best = matched;
            chosen = i;
        }
    }
    // Thrown before the input has moved.
    if (best == 0)
        throw io::expected_type<inversion_label>{};
    // Only the matched characters are consumed; whatever follows them is left for the next read.
    in.advance(best);
    return chosen;
}

COORDINATE read_coordinate(io::text::input& in) {
    COORDINATE c{};
    c.Degree = io::text::read<integer<unsigned char>>(in).value;
    io::text::require(in, ':');
    c.Minute = io::text::read<integer<unsigned char>>(in).value;
    io::text::require(in, '\'');
    c.Second = io::text::read<integer<unsigned char>>(in).value;
    io::text::require(in, '"');
    return c;
}

COORDINATES read_coordinates(io::text::input& in) {
    COORDINATES location{};
    location.Latitude = read_coordinate(in);
    io::text::require(in, ',');
    location.Longitude = read_coordinate(in);
    return location;
}

std::u16string invalid_object_text(std::u16string_view word, std::u16string_view object_text) {
    std::u16string text = u"The ";
    text += word;
    text += u", '";
    text += object_text;
    text += u"' was invalid.";
    return text;
}

std::u16string binding_in_use_text(std::uint32_t value, std::u16string_view class_name) {
    std::u16string text = u"Binding value '" + decimal_text(value) + u"' for a ";
    text += class_name;
    text += u"' is already in use.";
    return text;
}

std::u16string instance_limit_text(std::uint32_t limit, std::u16string_view class_name) {
    std::u16string text = u"Exceeded limit of " + decimal_text(limit) + u" ";
    text += class_name;
    text += u" instances.";
    return text;
}

// There is no default label, so a compiler can warn when an enumerator is added without a text.
// The return after the switch gives an empty text for a value outside the enumeration, the same as
// for none.
std::u16string_view allocation_error_text(allocation_error error) {
    switch (error) {
    case allocation_error::none:
        return {};
    case allocation_error::insufficient_bandwidth:
        return u"Insufficient bandwidth available!";
    case allocation_error::outside_transponders:
        return u"The specified slot is not within one of the defined transponders";
    case allocation_error::outside_pools:
        return u"The specified slot is not within one of the defined pools";
    case allocation_error::conflicts_reserved:
        return u"The specified slot conflicts with a reserved slot.";
    case allocation_error::conflicts_allocated:
        return u"The specified slot conflicts with an allocated or reserved slot.";
    }
    return {};
}

std::u16string invalid_range_text(const frequency_range& range) {
    return u"Attempted to allocate a slot that has invalid range. range: " + range_text(range);
}

std::u16string outside_pool_text(const frequency_range& slot, const frequency_range& pool) {
    return u"Attempted to allocate a slot outside the range of its pool. slot: " + range_text(slot) +
           u", pool: " + range_text(pool);
}

} // namespace bandwidth::text
