// Prefix comparison without case, ASCII letters only: the building block of the label readers.
#pragma once

#include <foundation/io/text/stream.h>
#include <win/types.h>

#include <cstddef>

namespace text {

// How many leading characters of [input, end) equal the first `length` characters of literal, letters
// A-Z and a-z compared without case. Stops at the first mismatch, at a 0 in the input, at end or after
// length characters.
std::size_t match_prefix_nocase(const WCHAR* input, const WCHAR* end, const WCHAR* literal,
                                std::size_t length) noexcept;

// The same from the reading position of in; nothing is consumed.
inline std::size_t match_prefix_nocase(const io::text::input& in, const WCHAR* literal,
                                       std::size_t length) noexcept {
    return match_prefix_nocase(in.position(), in.end(), literal, length);
}

} // namespace text
