#include <foundation/io/text/output_stream.h>

#include <foundation/io/errors.h>

#include "ansi.h"

#include <cstring>
#include <limits>

namespace io::text {

namespace {

std::uint32_t clamp32(std::size_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

} // namespace

output_stream<WCHAR>::output_stream(std::size_t capacity, WCHAR* buffer) noexcept
    : m_begin(buffer), m_cursor(buffer), m_end(buffer + capacity) {
    if (capacity > 0)
        buffer[0] = 0;
}

void output_stream<WCHAR>::require(std::size_t count) const {
    std::size_t room = static_cast<std::size_t>(m_end - m_cursor);
    if (count >= room)
        throw overflow(clamp32(count), clamp32(room == 0 ? 0 : room - 1));
}

output_stream<WCHAR>& output_stream<WCHAR>::write(const WCHAR* text, std::size_t count) {
    require(count);
    std::memmove(m_cursor, text, count * sizeof(WCHAR));
    m_cursor += count;
    *m_cursor = 0;
    return *this;
}

output_stream<WCHAR>& output_stream<WCHAR>::write(const char* text, std::size_t count) {
    require(count);
    foundation_detail::widen(text, count, m_cursor);
    m_cursor += count;
    *m_cursor = 0;
    return *this;
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const WCHAR* text) {
    std::size_t length = 0;
    while (text && text[length])
        ++length;
    return out.write(text, length);
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const char* text) {
    return out.write(text, text ? std::strlen(text) : 0);
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, char c) {
    return out.write(&c, 1);
}

output_stream<WCHAR>& write_integer(output_stream<WCHAR>& out, bool negative, std::uint64_t magnitude,
                                    int radix, int width) {
    static constexpr char digit_chars[] = "0123456789ABCDEF";
    // Least significant digit first into scratch, then out one character per write, so that a stream
    // that fills up keeps the sign and the digits that fitted.
    char digits[64];
    int count = 0;
    do {
        digits[count++] = digit_chars[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    if (negative)
        out << '-';
    for (int pad = count; pad < width; ++pad)
        out << '0';
    while (count > 0)
        out << digits[--count];
    return out;
}

output_stream<WCHAR>& write_dotted_quad(output_stream<WCHAR>& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out << integer<unsigned char>{static_cast<unsigned char>(address >> shift)};
        if (shift > 0)
            out << '.';
    }
    return out;
}

} // namespace io::text
