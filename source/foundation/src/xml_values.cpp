#include <foundation/xml/values.h>

#include <foundation/labels/option.h>

namespace io::xml::output {

namespace {

// Close-then-write of one narrow or wide character.
void put(xml_stream& out, char c) {
    out.close_start_tag();
    out.write(&c, 1);
}

void put_wide(xml_stream& out, char c) {
    const WCHAR w = static_cast<WCHAR>(c);
    out.close_start_tag();
    out.write(&w, 1);
}

std::size_t length_of(const WCHAR* text) {
    std::size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

} // namespace

xml_stream& operator<<(xml_stream& out, const decimal& value) {
    std::int64_t mantissa = value.mantissa();
    if (mantissa == 0) {
        put(out, '0');
        return out;
    }
    if (mantissa < 0)
        put(out, '-');
    std::uint64_t magnitude =
        mantissa < 0 ? 0 - static_cast<std::uint64_t>(mantissa) : static_cast<std::uint64_t>(mantissa);
    char digits[20];
    char* end = ::text::write_digits_reversed(digits, magnitude);
    const int n = static_cast<int>(end - digits);
    const int k = n + value.exponent(); // digits before the point
    if (k <= 0) {
        put(out, '0');
        put(out, '.');
        for (int i = k; i < 0; ++i)
            put(out, '0');
    }
    for (int i = 0; i < n; ++i) {
        if (i == k && k > 0)
            put(out, '.');
        put_wide(out, digits[n - 1 - i]);
    }
    for (int i = n; i < k; ++i)
        put(out, '0');
    return out;
}

namespace values_detail {

xml_stream& write_label(xml_stream& out, const WCHAR* label) {
    out.close_start_tag();
    if (label)
        out.write(label, length_of(label));
    else
        out.write(labels::invalid_label, sizeof labels::invalid_label - 1);
    return out;
}

xml_stream& write_unit(xml_stream& out, const WCHAR* name) {
    out.close_start_tag();
    out.write(name, length_of(name));
    return out;
}

xml_stream& write_exact(xml_stream& out, const char* text, std::size_t length, const WCHAR* unit_name) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            put_wide(out, text[i]);
        else
            put(out, text[i]);
    }
    return write_unit(out, unit_name);
}

xml_stream& write_digits(xml_stream& out, bool negative, const char* digits, const char* end) {
    if (end == digits) {
        put(out, '0');
        return out;
    }
    if (negative)
        put(out, '-');
    while (end != digits)
        put_wide(out, *--end);
    return out;
}

} // namespace values_detail

} // namespace io::xml::output
