#include <tarnview/item_text.h>

namespace tarnview {

std::u16string cut_text(std::u16string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::u16string(text);
    std::size_t end = limit;
    // A leading surrogate as the last unit kept would leave half a character.
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
        --end;
    return std::u16string(text.substr(0, end));
}

std::u16string status_text(std::u16string_view name, std::u16string_view text) {
    std::u16string whole(name);
    whole += u": ";
    whole += text;
    return cut_text(whole);
}

} // namespace tarnview
