// The checked text writer: appends to a caller's fixed wide buffer and keeps it terminated. A write that
// does not fit, together with the terminator, throws io::overflow and writes nothing; what was written
// before stays.
//
//     WCHAR text[260];
//     io::text::output_stream<WCHAR> out(text);
//     out << "Port " << integer<unsigned short>{port};
#pragma once

#include <foundation/integer.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace io::text {

template <class Char>
class output_stream;

template <>
class output_stream<WCHAR> {
public:
    // Over capacity characters at buffer; writes the terminator at the start (when capacity is not 0).
    output_stream(std::size_t capacity, WCHAR* buffer) noexcept;
    output_stream(WCHAR* buffer, std::size_t capacity) noexcept : output_stream(capacity, buffer) {}
    template <std::size_t N>
    explicit output_stream(WCHAR (&buffer)[N]) noexcept : output_stream(N, buffer) {}
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;
    // The stream never owns the buffer; derived sinks add their own destruction.
    virtual ~output_stream() = default;

    // Appends count characters, narrow ones converted from the ANSI code page (every byte, zeros
    // included). io::overflow(count, room - 1) when count is not below the room left.
    output_stream& write(const WCHAR* text, std::size_t count);
    output_stream& write(const char* text, std::size_t count);

    WCHAR* begin() const noexcept { return m_begin; }
    WCHAR* cursor() const noexcept { return m_cursor; }
    WCHAR* end() const noexcept { return m_end; }
    // The text written so far.
    std::u16string_view text() const noexcept {
        return {m_begin, static_cast<std::size_t>(m_cursor - m_begin)};
    }

private:
    // The room left for count characters, or io::overflow.
    void require(std::size_t count) const;

    WCHAR* m_begin;
    WCHAR* m_cursor;
    WCHAR* m_end;
};

// A zero-terminated wide or narrow text (null writes nothing), one narrow character.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const WCHAR* text);
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const char* text);
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, char c);

// Digits of the magnitude in the value's radix (upper-case letters beyond 9), padded with "0" to its width,
// "-" first for a negative value; the type's minimum prints in full. Each character is a write of its own:
// when the stream fills up, the characters that fitted stay and io::overflow(1, 0) ends the number.
output_stream<WCHAR>& write_integer(output_stream<WCHAR>& out, bool negative, std::uint64_t magnitude,
                                    int radix, int width);

template <class T, int Radix, int Width, class Tag>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, integer<T, Radix, Width, Tag> number) {
    using value_type = typename integer<T, Radix, Width, Tag>::value_type;
    auto v = number.value;
    if constexpr (std::is_signed_v<value_type>) {
        bool negative = v < 0;
        // Through the unsigned type, so the minimum value keeps its magnitude.
        std::uint64_t magnitude =
            negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                     : static_cast<std::uint64_t>(v);
        return write_integer(out, negative, magnitude, Radix, Width);
    } else {
        return write_integer(out, false, static_cast<std::uint64_t>(v), Radix, Width);
    }
}

// A 32-bit IPv4 address as four decimal numbers joined by ".", the highest byte first.
output_stream<WCHAR>& write_dotted_quad(output_stream<WCHAR>& out, std::uint32_t address);

} // namespace io::text
