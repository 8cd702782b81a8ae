// A truncating writer into a caller's wide buffer: what does not fit is cut, and nothing ever throws. Error
// messages describe themselves through it, so a failure can always be reported, however small the buffer.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstdint>

namespace io::text {

class write_range {
public:
    // Over size characters at buffer; the buffer holds an empty text from the start (when size is not 0).
    write_range(WCHAR* buffer, std::size_t size) noexcept;

    // Each write appends at most remaining() - 1 characters and terminates them; with fewer than two places
    // left it writes nothing. Narrow text is converted from the ANSI code page, one character per byte.
    void write(const char* text, std::size_t count) noexcept;
    void write(const char* text) noexcept; // up to its terminator; null writes nothing
    void write(char c) noexcept;
    void write(const WCHAR* text, std::size_t count) noexcept;
    // Decimal digits, "0" for zero.
    void write(std::uint32_t number) noexcept;

    WCHAR* cursor() const noexcept { return m_cursor; }
    // Places left, the terminator's place included.
    std::size_t remaining() const noexcept { return m_remaining; }

private:
    std::size_t room_for(std::size_t count) const noexcept;
    void advance(std::size_t count) noexcept;

    WCHAR* m_cursor;
    std::size_t m_remaining;
};

} // namespace io::text
