#include <tuneboard/error.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <cstring>

namespace tuneboard {

text_buffer::text_buffer(char* storage, std::size_t size) noexcept
    : m_end(storage), m_limit(storage + size), m_begin(storage) {
    if (size > 0)
        *storage = 0;
}

void text_buffer::append(char c) {
    if (m_limit - m_end < 2)
        throw generic_error("buffer overrun");
    *m_end++ = c;
    *m_end = 0;
}

void text_buffer::append(std::string_view text) {
    for (char c : text)
        append(c);
}

void text_buffer::advance_to_terminator() {
    while (m_end < m_limit && *m_end)
        ++m_end;
    if (m_end == m_limit) {
        --m_end;
        throw generic_error("buffer overrun");
    }
}

void store_fixed_text(std::span<std::uint8_t> field, std::string_view text) {
    if (text.size() > field.size())
        throw string_length_error(static_cast<std::int32_t>(text.size() - field.size()));
    std::memcpy(field.data(), text.data(), text.size());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(text.size()), field.end(), std::uint8_t{0});
}

std::string_view fixed_text(std::span<const std::uint8_t> field) noexcept {
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return {reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin())};
}

std::string_view fixed_text_trimmed(std::span<const std::uint8_t> field) noexcept {
    std::string_view text = fixed_text(field);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

int compare_fixed_text(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    int order = fixed_text(a).compare(fixed_text(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool less_trimmed(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    return fixed_text_trimmed(a) < fixed_text_trimmed(b);
}

bool equal_trimmed(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    return fixed_text_trimmed(a) == fixed_text_trimmed(b);
}

bool equal_nocase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace tuneboard
