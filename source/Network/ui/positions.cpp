/*
 * Turns 32-bit micro-degrees into the degree texts of a site's page and typed texts back into
 * micro-degrees. The texts carry one decimal, so writing a value out and reading it back can lose
 * precision, and callers must not re-read an unedited text. Both readers share leading_number for
 * the digits and micro_degrees for scaling, and a result that does not fit is raised as an error,
 * not wrapped.
 */
#include "positions.h"

#include <foundation/error.h>
#include <foundation/text/errors.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace network_console {

namespace {

// read_hemisphere applies the same cut before its search, so a hemisphere letter after the 31st
// character is not found.
constexpr std::size_t field_limit = 31;

std::u16string widened(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out.push_back(static_cast<unsigned char>(*text));
    return out;
}

// The number atof reads at the start of text: blanks skipped, an optional sign, then the longest decimal
// number; 0 when there is none.
double leading_number(std::u16string_view text) {
    std::string narrow;
    // A character outside ASCII becomes '?', which ends the number: "12.5°S" turns into "12.5?S"
    // and is read as 12.5.
    for (char16_t c : text.substr(0, field_limit))
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::size_t at = 0;
    // from_chars skips no blanks and takes no plus sign, so both are handled by hand before it is
    // called.
    while (at < narrow.size() && (narrow[at] == ' ' || (narrow[at] >= '\t' && narrow[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < narrow.size() && (narrow[at] == '+' || narrow[at] == '-')) {
        negative = narrow[at] == '-';
        ++at;
    }
    // A sign before another sign is no number.
    if (at < narrow.size() && (narrow[at] == '+' || narrow[at] == '-'))
        return 0;
    double value = 0;
    const char* first = narrow.data() + at;
    const auto [end, failure] = std::from_chars(first, narrow.data() + narrow.size(), value);
    if (failure == std::errc::result_out_of_range)
        throw text::integer_overflow{};
    if (failure != std::errc{} || end == first)
        return 0;
    return negative ? -value : value;
}

// The whole part of number x 1,000,000 + 0.5, negated for the negative hemisphere, when it fits.
LONG micro_degrees(double number, bool negate = false) {
    // For "12.5S", 12500000.5 is cut to 12500000 and then negated to -12500000.
    double scaled = std::trunc(number * 1'000'000.0 + 0.5);
    if (negate)
        scaled = -scaled;
    // Written as a negated test so that NaN fails it too. It must come before the cast, because
    // converting a double outside the range of LONG is undefined.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        throw text::integer_overflow{};
    return static_cast<LONG>(scaled);
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

std::u16string hemisphere_text(LONG value, char16_t positive, char16_t negative) {
    char text[48];
    // Widened to double before fabs, since the lowest LONG has no positive counterpart in 32 bits.
    std::snprintf(text, sizeof text, "%.1f", std::fabs(static_cast<double>(value)) * 1e-6);
    std::u16string out = widened(text);
    out.push_back(u'\u00B0');
    out.push_back(value >= 0 ? positive : negative);
    return out;
}

std::u16string heading_text(LONG value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value) * 1e-6);
    std::u16string out = widened(text);
    out.push_back(u'\u00B0');
    return out;
}

LONG read_hemisphere(std::u16string_view text, char16_t positive, char16_t negative, const WCHAR* missing) {
    text = text.substr(0, field_limit);
    char16_t letter = 0;
    for (char16_t c : text)
        if (upper(c) == positive || upper(c) == negative) {
            letter = upper(c);
            break;
        }
    if (!letter)
        throw generic_error(missing);
    return micro_degrees(leading_number(text), letter == negative);
}

LONG read_heading(std::u16string_view text) {
    return micro_degrees(leading_number(text));
}

} // namespace network_console
