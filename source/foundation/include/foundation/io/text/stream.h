// The input range of the text readers: a wide text between begin and end with a reading position. Readers
// consume exactly what they understood and never skip white space. Past the end the text reads as
// character 0.
//
// Readers take stream<WCHAR, const WCHAR*>&; a stream<WCHAR, WCHAR*> over a mutable buffer is one too.
#pragma once

#include <win/types.h>

#include <cstddef>

namespace io::text {

template <class Char, class Iterator>
class stream;

template <>
class stream<WCHAR, const WCHAR*> {
public:
    stream(const WCHAR* begin, const WCHAR* end) noexcept : m_begin(begin), m_position(begin), m_end(end) {}
    // Over a zero-terminated text.
    explicit stream(const WCHAR* text) noexcept;

    const WCHAR* begin() const noexcept { return m_begin; }
    const WCHAR* position() const noexcept { return m_position; }
    const WCHAR* end() const noexcept { return m_end; }
    // Moves the reading position; a caller only moves it inside [begin, end].
    void set_position(const WCHAR* position) noexcept { m_position = position; }
    // Characters left before end.
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(m_end - m_position); }

    // The character at position + offset, 0 beyond end.
    WCHAR peek(std::size_t offset = 0) const noexcept {
        return offset < remaining() ? m_position[offset] : WCHAR(0);
    }
    // The character at position (0 at end), consumed when inside the range.
    WCHAR get() noexcept { return m_position < m_end ? *m_position++ : WCHAR(0); }
    // Consumes count characters, at most up to end.
    void advance(std::size_t count) noexcept { m_position += count < remaining() ? count : remaining(); }

    // True, and the literal consumed, when the text at position starts with the whole zero-terminated
    // literal (exact case); false and nothing consumed otherwise. A narrow literal is read in the ANSI
    // code page.
    bool match(const WCHAR* literal) noexcept;
    bool match(const char* literal) noexcept;

private:
    const WCHAR* m_begin;
    const WCHAR* m_position;
    const WCHAR* m_end;
};

template <>
class stream<WCHAR, WCHAR*> : public stream<WCHAR, const WCHAR*> {
public:
    stream(WCHAR* begin, WCHAR* end) noexcept : stream<WCHAR, const WCHAR*>(begin, end) {}
    explicit stream(WCHAR* text) noexcept : stream<WCHAR, const WCHAR*>(text) {}

    WCHAR* begin() const noexcept { return const_cast<WCHAR*>(stream<WCHAR, const WCHAR*>::begin()); }
    WCHAR* position() const noexcept { return const_cast<WCHAR*>(stream<WCHAR, const WCHAR*>::position()); }
    WCHAR* end() const noexcept { return const_cast<WCHAR*>(stream<WCHAR, const WCHAR*>::end()); }
};

// The range every reader takes.
using input = stream<WCHAR, const WCHAR*>;

} // namespace io::text
