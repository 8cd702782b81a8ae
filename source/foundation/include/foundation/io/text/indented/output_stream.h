// A checked text writer that indents every line: before the first character of a line it writes `indent`
// indentation characters (IndentChar, a space for 32). The XML writer keeps `indent` at its nesting depth.
// write() hides the base's writes and is not virtual: write through this type to get the indentation.
#pragma once

#include <foundation/io/text/output_stream.h>

#include <cstddef>
#include <cstdint>

namespace io::text::indented {

template <class Char, int IndentChar, class Base>
class output_stream;

template <int IndentChar>
class output_stream<WCHAR, IndentChar, io::text::output_stream<WCHAR>>
    : public io::text::output_stream<WCHAR> {
public:
    using base = io::text::output_stream<WCHAR>;

    // Starts at a line start with no indentation.
    using base::base;

    output_stream& write(const WCHAR* text, std::size_t count) { return write_lines(text, count); }
    output_stream& write(const char* text, std::size_t count) { return write_lines(text, count); }

    bool at_line_start() const noexcept { return m_at_line_start; }
    void set_at_line_start(bool value) noexcept { m_at_line_start = value; }
    std::int32_t indent() const noexcept { return m_indent; }
    void set_indent(std::int32_t count) noexcept { m_indent = count; }

private:
    // Each line piece, up to and including its line feed, goes to the base write; the indentation of a
    // line is written (one character per write) just before its first character, with the indent then in
    // force. A text that ends in a line feed leaves the indentation pending for the next write.
    template <class C>
    output_stream& write_lines(const C* text, std::size_t count) {
        const C* p = text;
        const C* end = text + count;
        while (p < end) {
            if (m_at_line_start) {
                const WCHAR indent_char = static_cast<WCHAR>(IndentChar);
                for (std::int32_t i = 0; i < m_indent; ++i)
                    base::write(&indent_char, 1);
                m_at_line_start = false;
            }
            const C* piece_end = p;
            while (piece_end < end && *piece_end != C('\n'))
                ++piece_end;
            if (piece_end < end) {
                ++piece_end;
                m_at_line_start = true;
            }
            base::write(p, static_cast<std::size_t>(piece_end - p));
            p = piece_end;
        }
        return *this;
    }

    bool m_at_line_start = true;
    std::int32_t m_indent = 0;
};

} // namespace io::text::indented
