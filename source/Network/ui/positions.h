// The texts of a site's position on its General page: latitude and longitude in tenths of a degree with a
// hemisphere letter, the heading as a plain number, all three held as 32-bit micro-degrees.
#pragma once

#include <win/types.h>

#include <string>
#include <string_view>

namespace network_console {

// The 12 bytes of a site's position value.
struct site_position {
    LONG latitude = 0;  // north positive
    LONG longitude = 0; // east positive
    LONG heading = 0;
};

// "12.5°S": the magnitude with one decimal, the degree sign, positive for 0 and above, else negative.
std::u16string hemisphere_text(LONG micro_degrees, char16_t positive, char16_t negative);
// "-3.0°": the value with one decimal and its sign.
std::u16string heading_text(LONG micro_degrees);

// The micro-degrees of a field's text (its first 31 characters): the leading number as atof reads it,
// negated when the first hemisphere letter found (either case) is the negative one. No letter raises a
// generic error with missing; a value beyond the 32-bit range raises text::integer_overflow.
LONG read_hemisphere(std::u16string_view text, char16_t positive, char16_t negative, const WCHAR* missing);
// The heading's micro-degrees: the leading number as atof reads it (0 without one); beyond the 32-bit
// range text::integer_overflow.
LONG read_heading(std::u16string_view text);

// The errors of fields without their letter.
inline constexpr const WCHAR* latitude_missing = u"must specify north or south";
inline constexpr const WCHAR* longitude_missing = u"must specifify east or west";

} // namespace network_console
