// Bounded narrow text: a buffer that refuses to overflow, and the fixed-width text fields of the
// parameter image (NUL-padded, no terminator when full).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tuneboard {

// A caller's character array, always terminated. Appending with fewer than 2 bytes left raises
// generic_error "buffer overrun" before anything is written.
class text_buffer {
public:
    text_buffer(char* storage, std::size_t size) noexcept;
    void append(char c);
    void append(std::string_view text);
    // Moves the end to the first zero byte behind it; "buffer overrun" when the limit comes first.
    void advance_to_terminator();
    std::string_view view() const noexcept { return {m_begin, static_cast<std::size_t>(m_end - m_begin)}; }

private:
    char* m_end;
    char* m_limit;
    char* m_begin;
};

// Stores text into a field of width field.size(): string_length_error with the excess when longer, the
// field unchanged; otherwise the text followed by zero bytes.
void store_fixed_text(std::span<std::uint8_t> field, std::string_view text);
// The field's text up to its first zero byte, at most its width.
std::string_view fixed_text(std::span<const std::uint8_t> field) noexcept;
// The same without trailing spaces.
std::string_view fixed_text_trimmed(std::span<const std::uint8_t> field) noexcept;

// Field texts compared as texts (up to the first zero byte): negative, zero or positive.
int compare_fixed_text(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
// Order and equality of field texts without their trailing spaces (byte order, no locale).
bool less_trimmed(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
bool equal_trimmed(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// ASCII case folding only (A to Z); no locale.
constexpr char fold(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equal_nocase(std::string_view a, std::string_view b) noexcept;

} // namespace tuneboard
