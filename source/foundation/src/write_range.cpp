#include <foundation/io/text/write_range.h>

#include "ansi.h"

#include <cstring>

namespace io::text {

write_range::write_range(WCHAR* buffer, std::size_t size) noexcept : m_cursor(buffer), m_remaining(size) {
    if (m_remaining > 0)
        *m_cursor = 0;
}

std::size_t write_range::room_for(std::size_t count) const noexcept {
    if (m_remaining < 2)
        return 0;
    return count < m_remaining - 1 ? count : m_remaining - 1;
}

void write_range::advance(std::size_t count) noexcept {
    m_cursor += count;
    *m_cursor = 0;
    m_remaining -= count;
}

void write_range::write(const char* text, std::size_t count) noexcept {
    if (m_remaining < 2)
        return;
    std::size_t n = room_for(count);
    foundation_detail::widen(text, n, m_cursor);
    advance(n);
}

void write_range::write(const char* text) noexcept {
    if (text)
        write(text, std::strlen(text));
}

void write_range::write(char c) noexcept {
    write(&c, 1);
}

void write_range::write(const WCHAR* text, std::size_t count) noexcept {
    if (m_remaining < 2)
        return;
    std::size_t n = room_for(count);
    for (std::size_t i = 0; i < n; ++i)
        m_cursor[i] = text[i];
    advance(n);
}

void write_range::write(std::uint32_t number) noexcept {
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    write(digits + sizeof digits - count, count);
}

} // namespace io::text
