// CCustomListViewCtrl: a report list of a dialog whose cells are edited in place. A click on the label of
// a cell of the selected row lays an editor over the cell; the list's parent is asked through the list's
// own label-edit notifications whether the cell may be edited (LVN_BEGINLABELEDITW, non-zero refuses) and
// whether the new text is taken (LVN_ENDLABELEDITW, only non-zero takes it, and the cell is rewritten).
// Enter commits, Escape cancels (the end notification gets a null text), Tab commits and moves on to the
// next cell the parent lets edit, and losing the focus commits.
//
// The editors are drawn by the toolkit: it gives the control a text editor and a drop-down editor
// (cell_editor) and reports the user's hand on the list and in the editor (click, key, focus_lost). The
// control keeps no message loop of its own; the toolkit may run one while an edit lasts.
//
//     CCustomListViewCtrl m_types;
//     BOOL on_init_dialog() { m_types.Attach(m_hWnd, IDC_TYPES); ... }
//     // in the parent's LVN_BEGINLABELEDITW: m_types.use_combo_editor() to edit the cell with a drop-down
#pragma once

#include <win/commctrl.h>
#include <win/winuser.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace panekit {

// A cell editor of the toolkit: hidden until begin, over the cell (row, column) of list with its text
// selected (a drop-down one selects the first entry that begins with the text and drops its list down).
class cell_editor {
public:
    virtual ~cell_editor() = default;
    virtual void begin(HWND list, int row, int column, std::u16string_view text) = 0;
    // The editor's current text (the chosen entry of a drop-down), at most capacity - 1 characters.
    virtual std::u16string text(std::size_t capacity) const = 0;
    virtual void end() = 0;
    // A drop-down's entries, in order, given before begin.
    virtual void set_entries(std::vector<std::u16string> /*entries*/) {}
};

class CCustomListViewCtrl {
public:
    // The text of a cell the notifications carry, terminator included.
    static constexpr int text_capacity = 256;
    // Tab passes over at most one round of the list's cells that the parent refuses.
    enum class key { tab, enter, escape };

    // The report list id of dialog, whose parent (the dialog) is asked; the toolkit's two editors.
    void Attach(HWND dialog, int id) noexcept {
        m_dialog = dialog;
        m_id = id;
        m_list = GetDlgItem(dialog, id);
    }
    void set_editors(cell_editor* text, cell_editor* combo) noexcept {
        m_text_editor = text;
        m_combo_editor = combo;
    }
    HWND list() const noexcept { return m_list; }

    // While the parent answers LVN_BEGINLABELEDITW: edit this cell with the drop-down editor.
    void use_combo_editor() noexcept { m_use_combo = true; }
    // The same, with the drop-down's entries.
    void use_combo_editor(std::span<const WCHAR* const> entries) {
        m_use_combo = true;
        if (m_combo_editor)
            m_combo_editor->set_entries(std::vector<std::u16string>(entries.begin(), entries.end()));
    }

    bool editing() const noexcept { return m_editing; }
    int row() const noexcept { return m_row; }
    int column() const noexcept { return m_column; }

    // A click on the label of cell (row, column); row -1 when it hit no label. True when the control took
    // it: a click on a selected row's cell, which begins editing, or any such click while editing, which
    // ends the edit as a loss of focus does. Otherwise the list selects the row as usual.
    bool click(int row, int column) {
        if (row < 0 || !selected(row))
            return false;
        if (m_editing) {
            SetFocus(m_list);
            focus_lost();
            return true;
        }
        if (begin(row, column)) {
            m_row = row;
            m_column = column;
            m_editing = true;
        }
        return true;
    }

    // A key pressed in the editor: true when the control used it (Enter and Escape are not passed on).
    bool key_down(key k) {
        if (!m_editing)
            return false;
        switch (k) {
        case key::enter:
            finish(true);
            return true;
        case key::escape:
            finish(false);
            return true;
        case key::tab:
            tab();
            return false; // the key goes on to the editor as usual
        }
        return false;
    }

    // The editor lost the focus: the edit ends as a commit.
    void focus_lost() {
        if (m_editing)
            finish(true);
    }

private:
    bool selected(int row) const {
        LVITEMW item{};
        item.mask = LVIF_STATE;
        item.iItem = row;
        item.stateMask = LVIS_SELECTED;
        SendMessageW(m_list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return (item.state & LVIS_SELECTED) != 0;
    }

    // The cell's text and the row's item data into the record of a notification.
    void read_cell(NMLVDISPINFOW& record, WCHAR* buffer, int row, int column) const {
        record = NMLVDISPINFOW{};
        record.hdr.hwndFrom = m_list;
        record.hdr.idFrom = static_cast<UINT_PTR>(m_id);
        buffer[0] = 0;
        record.item.mask = LVIF_TEXT | LVIF_PARAM;
        record.item.iItem = row;
        record.item.iSubItem = column;
        record.item.pszText = buffer;
        record.item.cchTextMax = text_capacity;
        SendMessageW(m_list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record.item));
        // The list gives the text of the cell asked for; the item data is the row's.
        record.item.mask = LVIF_TEXT | LVIF_PARAM;
        record.item.iSubItem = column;
        record.item.pszText = buffer;
        record.item.cchTextMax = text_capacity;
    }

    LRESULT notify(NMLVDISPINFOW& record, UINT code) const {
        record.hdr.code = code;
        return SendMessageW(GetParent(m_list) ? GetParent(m_list) : m_dialog, WM_NOTIFY,
                            static_cast<WPARAM>(m_id), reinterpret_cast<LPARAM>(&record));
    }

    cell_editor* current_editor() const noexcept {
        return m_use_combo && m_combo_editor ? m_combo_editor : m_text_editor;
    }

    // Begins editing the cell: false when the parent refuses it or there is no editor.
    bool begin(int row, int column) {
        WCHAR buffer[text_capacity];
        NMLVDISPINFOW record;
        read_cell(record, buffer, row, column);
        m_use_combo = false;
        if (notify(record, LVN_BEGINLABELEDITW) != 0)
            return false;
        cell_editor* editor = current_editor();
        if (!editor)
            return false;
        m_current = editor;
        editor->begin(m_list, row, column, buffer);
        return true;
    }

    // Ends editing of the current cell: true when the parent took the text.
    bool end(bool commit) {
        WCHAR buffer[text_capacity];
        NMLVDISPINFOW record;
        read_cell(record, buffer, m_row, m_column);
        if (commit && m_current) {
            std::u16string text = m_current->text(text_capacity);
            const std::size_t n = text.size() < text_capacity - 1 ? text.size() : text_capacity - 1;
            text.copy(buffer, n);
            buffer[n] = 0;
        } else {
            record.item.pszText = nullptr;
            record.item.cchTextMax = 0;
        }
        const bool taken = notify(record, LVN_ENDLABELEDITW) != 0;
        if (taken) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = m_row;
            item.iSubItem = m_column;
            item.pszText = buffer;
            SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        if (m_current)
            m_current->end();
        return taken;
    }

    void finish(bool commit) {
        m_editing = false;
        end(commit);
        m_current = nullptr;
    }

    // Commits, and when the parent took the text moves to the next cell it lets edit: along the row, then
    // to the next row, wrapping to row 0, for at most one round of the list's cells. A text the parent
    // refuses leaves the edit open with the editor hidden; the parent is asked again when the focus goes.
    void tab() {
        if (!end(true))
            return;
        m_current = nullptr;
        const int rows = static_cast<int>(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
        const int columns = column_count();
        if (rows <= 0 || columns <= 0) {
            m_editing = false;
            return;
        }
        int row = m_row, column = m_column;
        for (int step = 0; step < rows * columns; ++step) {
            if (column + 1 < columns) {
                ++column;
            } else {
                column = 0;
                row = row + 1 < rows ? row + 1 : 0;
            }
            if (begin(row, column)) {
                m_row = row;
                m_column = column;
                return;
            }
        }
        m_editing = false;
    }

    // The list's columns: those it describes (LVM_GETCOLUMNW), or else those it shows with a width.
    int column_count() const {
        int count = 0;
        for (;; ++count) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            if (SendMessageW(m_list, LVM_GETCOLUMNW, static_cast<WPARAM>(count),
                             reinterpret_cast<LPARAM>(&column)))
                continue;
            if (SendMessageW(m_list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(count), 0) > 0)
                continue;
            return count;
        }
    }

    HWND m_dialog = nullptr;
    HWND m_list = nullptr;
    int m_id = 0;
    cell_editor* m_text_editor = nullptr;
    cell_editor* m_combo_editor = nullptr;
    cell_editor* m_current = nullptr;
    bool m_use_combo = false;
    bool m_editing = false;
    int m_row = -1;
    int m_column = -1;
};

} // namespace panekit

// The toolkit's editors for a plug-in's editable lists, installed once per process by the part that
// draws them (SetCellEditing); a list given none (GiveCellEditing before any install) opens no editor.
using PANEKIT_CELL_EDITING = void (*)(panekit::CCustomListViewCtrl& control);
#if defined(KRX_PANEKIT_BUILDING)
#define KRX_PANEKIT_CELL_API extern "C" __attribute__((visibility("default")))
#else
#define KRX_PANEKIT_CELL_API extern "C"
#endif
KRX_PANEKIT_CELL_API void SetCellEditing(PANEKIT_CELL_EDITING give) noexcept;
KRX_PANEKIT_CELL_API void GiveCellEditing(panekit::CCustomListViewCtrl& control) noexcept;

using panekit::CCustomListViewCtrl;
