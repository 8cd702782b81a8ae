#include "value_text.h"

#include <array>

namespace bandwidth {

namespace {

// The magnitude of a signed value, also of the most negative one.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// sign, quotient of value by divisor, and the fraction's digits without trailing zeros.
std::u16string exact_quotient(std::int64_t value, std::uint64_t divisor, int fraction_digits) {
    std::uint64_t m = magnitude(value);
    std::u16string text = value < 0 ? u"-" : u"";
    text += decimal_text(m / divisor);
    std::uint64_t rest = m % divisor;
    if (rest) {
        std::u16string fraction = decimal_text(rest);
        fraction.insert(0, static_cast<std::size_t>(fraction_digits) - fraction.size(), u'0');
        while (fraction.back() == u'0')
            fraction.pop_back();
        text += u'.';
        text += fraction;
    }
    return text;
}

} // namespace

std::u16string decimal_text(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

std::u16string frequency_text(std::int64_t hz) {
    struct unit {
        const char16_t* name;
        std::uint64_t multiplier;
        int digits;
    };
    static constexpr std::array<unit, 6> units = {{{u"Hz", 1, 0},
                                                   {u"KHz", 1000, 3},
                                                   {u"MHz", 1000000, 6},
                                                   {u"GHz", 1000000000, 9},
                                                   {u"THz", 1000000000000, 12},
                                                   {u"PHz", 1000000000000000, 15}}};
    std::uint64_t m = magnitude(hz);
    const unit* chosen = &units[0];
    for (const unit& u : units)
        if (u.multiplier <= m)
            chosen = &u;
    return exact_quotient(hz, chosen->multiplier, chosen->digits) + chosen->name;
}

std::u16string range_text(const RANGE& range) {
    return frequency_text(range.Base) + u"-" + frequency_text(range.Top);
}

std::u16string power_text(std::int16_t hundredths) {
    return exact_quotient(hundredths, 100, 2) + u"dBm";
}

std::u16string coordinates_text(const COORDINATES& location) {
    auto one = [](const COORDINATE& c) {
        return decimal_text(c.Degree) + u":" + decimal_text(c.Minute) + u"'" + decimal_text(c.Second) + u"\"";
    };
    return one(location.Latitude) + u"," + one(location.Longitude);
}

std::u16string allocation_text(std::uint8_t allocation) {
    static constexpr std::array<const char16_t*, 4> labels = {u"Free", u"Reserved", u"Committed",
                                                              u"Persistant"};
    return allocation < labels.size() ? labels[allocation] : u"(invalid)";
}

} // namespace bandwidth
