/*
 * Parses and writes the two text forms without touching the registry, so the callers decide what
 * to store. A moniker is split into six numbers, changed by the caller and put together again; a
 * policy application is split at its commas and rejoined in one pass. Text that does not fit gives
 * an empty optional, not an error, and the caller then leaves the stored value alone.
 */
#include "upgrade_text.h"

#include <climits>
#include <vector>

namespace krx::dbmigrate {

namespace {

constexpr std::u16string_view moniker_prefix = u"pel:rt3180-";

// One decimal number at text[pos], advancing pos; nothing without a digit or when it passes int.
std::optional<int> parse_number(std::u16string_view text, std::size_t& pos) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        negative = text[pos++] == u'-';
    std::size_t first = pos;
    long long value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos] - u'0');
        // Stopping at 2147483648 keeps long digit strings from overflowing value, yet lets the
        // digits of INT_MIN through. The check after the sign then refuses +2147483648 and accepts
        // -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
        ++pos;
    }
    if (pos == first)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

void append_number(std::u16string& out, int value) {
    // INT_MIN has no positive counterpart in int, so the sign is removed in a wider type.
    long long v = value;
    if (v < 0) {
        out += u'-';
        v = -v;
    }
    char16_t digits[12];
    int n = 0;
    // Digits come out lowest first and are copied in reverse; the do loop makes 0 give one digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

} // namespace

std::optional<std::array<int, 6>> parse_moniker(std::u16string_view text) {
    if (text.substr(0, moniker_prefix.size()) != moniker_prefix)
        return std::nullopt;
    // separators[i - 1] stands before number i, so the kind, at index 4, follows the first comma.
    // format_moniker must use the same order.
    static constexpr char16_t separators[] = {u'.', u'.', u'.', u',', u','};
    std::array<int, 6> numbers{};
    std::size_t pos = moniker_prefix.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != separators[i - 1])
                return std::nullopt;
            ++pos;
        }
        auto number = parse_number(text, pos);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }
    if (pos != text.size())
        return std::nullopt;
    return numbers;
}

std::u16string format_moniker(const std::array<int, 6>& numbers) {
    static constexpr char16_t separators[] = {u'.', u'.', u'.', u',', u','};
    std::u16string out(moniker_prefix);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += separators[i - 1];
        append_number(out, numbers[i]);
    }
    return out;
}

std::optional<std::u16string> reformat_policy_application(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(u',', start);
        std::u16string_view field = text.substr(start, comma == text.npos ? text.npos : comma - start);
        std::size_t spaces = field.find_first_not_of(u' ');
        // Only leading spaces go: "true " keeps its trailing space and so is not turned into
        // "Enabled". A field of spaces becomes empty but still counts.
        fields.push_back(spaces == field.npos ? std::u16string_view{} : field.substr(spaces));
        if (comma == text.npos)
            break;
        start = comma + 1;
    }
    if (fields.size() != 5)
        return std::nullopt;
    if (fields[1] == u"true")
        fields[1] = u"Enabled";
    else if (fields[1] == u"false")
        fields[1] = u"Disabled";
    std::u16string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += u", ";
        out += fields[i];
    }
    return out;
}

} // namespace krx::dbmigrate
