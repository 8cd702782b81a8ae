// The texts of the bars' items: at most 259 characters, never ending inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnview {

inline constexpr std::size_t item_text_limit = 259;

// text cut to at most limit UTF-16 units; a pair of surrogates that the cut would split goes whole.
std::u16string cut_text(std::u16string_view text, std::size_t limit = item_text_limit);

// A status column's pane: "name: text", cut as above.
std::u16string status_text(std::u16string_view name, std::u16string_view text);

} // namespace tarnview
