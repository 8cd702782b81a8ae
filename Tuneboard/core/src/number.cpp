#include <tuneboard/error.h>
#include <tuneboard/number.h>
#include <tuneboard/text.h>

#include <cstdlib>

namespace tuneboard {

const unit_row frequency_units[10] = {
    {" Hz", decimal(1, 0)},  {"Hz", decimal(1, 0)},   {"KHz", decimal(1, 3)}, {" KHz", decimal(1, 3)},
    {"MHz", decimal(1, 6)},  {" MHz", decimal(1, 6)}, {"GHz", decimal(1, 9)}, {" GHz", decimal(1, 9)},
    {"THz", decimal(1, 12)}, {" THz", decimal(1, 12)}};
const unit_row bit_rate_units[10] = {
    {" bps", decimal(1, 0)},  {"bps", decimal(1, 0)},   {"Kbps", decimal(1, 3)}, {" Kbps", decimal(1, 3)},
    {"Mbps", decimal(1, 6)},  {" Mbps", decimal(1, 6)}, {"Gbps", decimal(1, 9)}, {" Gbps", decimal(1, 9)},
    {"Tbps", decimal(1, 12)}, {" Tbps", decimal(1, 12)}};
const unit_row time_units[4] = {
    {"msec", decimal(1, -3)}, {" msec", decimal(1, -3)}, {"sec", decimal(1, 0)}, {" sec", decimal(1, 0)}};

std::string format_decimal(const decimal& value) {
    std::int64_t mantissa = value.mantissa();
    if (mantissa == 0)
        return "0";
    bool negative = mantissa < 0;
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(mantissa)
                                       : static_cast<std::uint64_t>(mantissa);
    std::string digits;
    while (magnitude) {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    }
    int exponent = value.exponent();
    if (exponent > 0) {
        digits.append(static_cast<std::size_t>(exponent), '0');
    } else if (exponent < 0) {
        auto after = static_cast<std::size_t>(-exponent);
        if (digits.size() <= after)
            digits.insert(0, after - digits.size() + 1, '0');
        digits.insert(digits.size() - after, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string format_with_unit(const decimal& value, std::span<const unit_row> units) {
    return with_editor_errors([&] {
        const unit_row& row = decimal::select_scale(value, units);
        return format_decimal(value / row.scale) + row.name;
    });
}

std::string format_bit_rate(std::uint32_t bits_per_second) {
    return format_with_unit(decimal(bits_per_second), bit_rate_units);
}

std::string format_milliseconds(std::uint16_t milliseconds) {
    return format_with_unit(decimal(milliseconds) * decimal(1, -3), time_units);
}

decimal read_decimal(const char*& cursor) {
    return with_editor_errors([&] { return io::text::reader<decimal>::read(cursor); });
}

decimal read_unit(const char*& cursor, std::span<const unit_row> units) {
    std::size_t alive = units.size();
    bool candidate[16] = {};
    if (units.size() > std::size(candidate))
        throw generic_error("expected a unit specifier");
    std::size_t longest = 0;
    for (std::size_t r = 0; r < units.size(); ++r) {
        candidate[r] = true;
        longest = std::max(longest, std::string_view(units[r].name).size());
    }
    std::size_t pos = 0;
    while (alive > 1 && pos < longest && cursor[pos]) {
        for (std::size_t r = 0; r < units.size(); ++r) {
            if (!candidate[r])
                continue;
            std::string_view name = units[r].name;
            if (pos >= name.size() || fold(name[pos]) != fold(cursor[pos])) {
                candidate[r] = false;
                --alive;
            }
        }
        ++pos;
    }
    if (alive != 1)
        throw generic_error("expected a unit specifier");
    std::size_t r = 0;
    while (!candidate[r])
        ++r;
    std::string_view name = units[r].name;
    // The rest of the chosen name is consumed as far as the text still matches it.
    while (pos < name.size() && cursor[pos] && fold(cursor[pos]) == fold(name[pos]))
        ++pos;
    cursor += pos;
    return units[r].scale;
}

bool skip_suffix(const char*& cursor, std::string_view suffix) noexcept {
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (cursor[i] != suffix[i])
            return false;
    cursor += suffix.size();
    return true;
}

std::uint32_t to_unsigned(const decimal& value, std::uint32_t max) {
    std::int64_t whole = with_editor_errors([&] { return value.to_integer(); });
    if (whole < 0)
        throw generic_error("negative not allowed");
    if (static_cast<std::uint64_t>(whole) > max)
        throw generic_error("integer overflow");
    return static_cast<std::uint32_t>(whole);
}

std::int32_t to_signed32(const decimal& value) {
    std::int64_t whole = with_editor_errors([&] { return value.to_integer(); });
    if (whole < INT32_MIN || whole > INT32_MAX)
        throw generic_error("integer overflow");
    return static_cast<std::int32_t>(whole);
}

namespace {

int digit_value(char c, unsigned base) noexcept {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

} // namespace

std::uint32_t read_unsigned(const char*& cursor, std::uint32_t max, unsigned base) {
    const char* p = cursor;
    if (*p == '+')
        ++p;
    else if (*p == '-')
        throw generic_error("negative not allowed");
    if (digit_value(*p, base) < 0)
        throw generic_error("integer expected");
    std::uint64_t value = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        value = value * base + static_cast<unsigned>(d);
        if (value > max)
            throw generic_error("integer overflow");
    }
    cursor = p;
    return static_cast<std::uint32_t>(value);
}

std::int32_t read_signed32(const char*& cursor) {
    const char* p = cursor;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (digit_value(*p, 10) < 0)
        throw generic_error("integer expected");
    std::int64_t value = 0;
    const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
    for (; digit_value(*p, 10) >= 0; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            throw generic_error("integer overflow");
    }
    cursor = p;
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::uint32_t scaled_to_unsigned(const decimal& value, const decimal& scale, std::uint32_t max) {
    decimal stored = with_editor_errors([&] { return value / scale; });
    return to_unsigned(stored, max);
}

} // namespace tuneboard
