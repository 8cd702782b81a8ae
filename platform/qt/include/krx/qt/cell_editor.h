// An editor laid over one cell of a dialog's report list, for lists whose cells are edited in place: a
// line edit, or a drop-down of entries. Hidden until begin. Enter, Escape and Tab pressed in it are told to
// on_key (true: the key was used, and goes no further), the loss of its focus to on_focus_lost.
#pragma once

#include <win/winuser.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krx::qt {

class cell_editor {
public:
    enum class kind { text, drop_down };
    enum class key { tab, enter, escape };

    explicit cell_editor(kind k);
    ~cell_editor();
    cell_editor(const cell_editor&) = delete;
    cell_editor& operator=(const cell_editor&) = delete;

    // The entries of a drop-down, in order.
    void set_entries(std::vector<std::u16string> entries);
    // Over cell (row, column) of the report list with the text selected; a drop-down chooses the first
    // entry that begins with the text and drops its list down. False when the list has no such cell.
    bool begin(HWND list, int row, int column, std::u16string_view text);
    // The text typed, or the entry chosen; at most capacity - 1 characters.
    std::u16string text(std::size_t capacity) const;
    // Hidden again.
    void end();
    bool shown() const;

    std::function<bool(key)> on_key;
    std::function<void()> on_focus_lost;

private:
    struct impl;
    std::unique_ptr<impl> m;
};

} // namespace krx::qt
