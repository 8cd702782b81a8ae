// A backend for tests: records what the `ui` layer shows, answers boxes and menus from a script, and plays
// the dialog face: it keeps each control's state as the standard controls do and works the controls as a
// user would (type, click, choose), sending the dialog the notifications the user's action gives.
//
//     krx::ui::testing::fake_backend ui;                 // installed until it goes
//     ui.box_answers.push_back(IDNO);
//     ui.on_modal = [&](HWND dialog) { ui.type(dialog, IDC_NAME, u"abc"); ui.click(dialog, IDOK); };
//
// Placement: a dialog's client area starts at `origin` on the screen, and a dialog unit is two pixels each
// way (base units 8 x 16), so a control at (x, y, cx, cy) has the screen rectangle
// origin + 2 * (x, y, x + cx, y + cy). In a report list's client area (LVM_HITTEST, NM_CLICK) row i takes
// the 16 pixels from y = 16 * i, with no header; with check boxes its box takes x 0 to 15, the label the
// rest, else the label all of it.
#pragma once

#include <krx/ui/backend.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krx::ui::testing {

class fake_backend final : public backend {
public:
    fake_backend();
    ~fake_backend() override;
    fake_backend(const fake_backend&) = delete;
    fake_backend& operator=(const fake_backend&) = delete;

    // ---- What was shown ----
    struct box {
        HWND owner;
        std::u16string text;
        std::u16string caption;
        UINT type;
    };
    struct menu_shown {
        HMENU menu;
        UINT flags;
        POINT at;
        HWND owner;
        std::vector<std::u16string> items; // the texts in order, "-" for a separator
    };
    struct help_shown {
        HWND caller = nullptr;
        std::u16string file;
        UINT command = 0;
        // For HH_DISPLAY_TEXT_POPUP: the pop-up record as passed, with its text copied.
        HH_POPUP popup{};
        std::u16string text;
    };
    struct sheet_shown {
        std::u16string caption;
        DWORD flags;
        UINT pages;
    };
    struct file_asked {
        bool save;
        HWND owner;
        std::u16string initial; // the name in lpstrFile on entry
        std::u16string extension;
        DWORD flags;
    };
    std::vector<box> boxes;
    std::vector<menu_shown> menus;
    std::vector<help_shown> help;
    std::vector<sheet_shown> sheets;
    std::vector<file_asked> files;
    std::vector<HWND> painted; // UpdateWindow's windows, in order
    std::vector<UINT> beeps;   // MessageBeep's types, in order

    // ---- The script ----
    // The next answers of boxes; when empty a box answers its first button (IDOK, IDYES, IDABORT, IDRETRY).
    std::deque<int> box_answers;
    // The next commands chosen in popup menus; when empty, none (0).
    std::deque<UINT> menu_answers;
    // Plays the user of a modal dialog once it runs. A dialog it leaves open is ended with IDCANCEL.
    std::function<void(HWND dialog)> on_modal;
    // Plays the user of a property sheet (select_page, press_button of krx/ui/backend.h). A sheet it leaves
    // open is cancelled.
    std::function<void(HWND sheet)> on_sheet;
    // The next paths chosen in file choosers; when empty, the user cancels.
    std::deque<std::u16string> file_answers;

    // ---- The user's hand ----
    // Sets an edit's text (an IPv4 field's as "a.b.c.d", blank octets empty), then WM_COMMAND EN_CHANGE.
    void type(HWND dialog, int id, std::u16string_view text);
    // A check box or radio turns (a radio checks, the others of its group uncheck), then WM_COMMAND
    // BN_CLICKED; for a button only the latter.
    void click(HWND dialog, int id);
    // Selects an item of a combo box or a row of a report list (-1: none), then CBN_SELCHANGE or
    // LVN_ITEMCHANGED.
    void choose(HWND dialog, int id, int index);
    // Clicks the check box of a report list's row: with LVS_EX_CHECKBOXES the box turns (state image 1 and
    // 2), then LVN_ITEMCHANGED; NM_CLICK at the box follows either way.
    void click_box(HWND dialog, int id, int row);
    // Sets a date-time picker as the user does (valid), then DTN_DATETIMECHANGE.
    void pick(HWND dialog, int id, const SYSTEMTIME& time);
    // WM_NOTIFY from the control with the code alone; the dialog's answer.
    LRESULT notify(HWND dialog, int id, UINT code);

    // ---- What the controls hold ----
    std::u16string text(HWND window) const;
    std::u16string text(HWND dialog, int id) const;
    std::vector<std::u16string> items(HWND dialog, int id) const;
    int selection(HWND dialog, int id) const;
    UINT check(HWND dialog, int id) const;
    // A report list's rows, each its cells from column 0.
    std::vector<std::vector<std::u16string>> rows(HWND dialog, int id) const;
    std::vector<std::u16string> columns(HWND dialog, int id) const;
    // A report list's row's state image index (0 for none), and a picker's time.
    UINT state_image(HWND dialog, int id, int row) const;
    SYSTEMTIME picked(HWND dialog, int id) const;
    // The window the backend last gave the focus, and every move of it in order.
    HWND focus() const { return m_focus; }
    std::vector<HWND> focus_moves;
    // The dialogs open now, oldest first.
    std::vector<HWND> dialogs() const;
    // Whether EndDialog ended the open dialog (it closes once its modal run returns).
    bool ended(HWND dialog) const {
        const auto at = m_ended.find(dialog);
        return at != m_ended.end() && at->second;
    }
    bool visible(HWND window) const;
    bool enabled(HWND window) const;

    POINT origin{100, 200};

    // ---- backend ----
    int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;
    UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) override;
    HWND html_help(HWND caller, const WCHAR* file, UINT command, DWORD_PTR data) override;
    bool create_dialog(HWND dialog, const dialog_template& layout, HWND owner) override;
    void run_modal(HWND dialog) override;
    void end_dialog(HWND dialog, INT_PTR result) override;
    void destroy_dialog(HWND dialog) override;
    LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool window_rect(HWND window, RECT& rect) override;
    void set_focus(HWND window) override;
    void show_window(HWND window, bool visible) override;
    void enable_window(HWND window, bool enabled) override;
    void update_window(HWND window) override { painted.push_back(window); }
    void beep(UINT type) override { beeps.push_back(type); }
    void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) override;
    void end_sheet(HWND sheet) override;
    bool choose_file(bool save, OPENFILENAMEW& request) override;

private:
    struct row {
        std::vector<std::u16string> cells;
        LPARAM param = 0;
        UINT state = 0;
    };
    struct control {
        control_kind kind = control_kind::label;
        int id = 0;
        DWORD style = 0;
        RECT rect{};
        HWND dialog = nullptr;
        std::u16string text;
        UINT check = BST_UNCHECKED;
        std::vector<std::pair<std::u16string, LPARAM>> items;
        int selection = -1;
        std::vector<std::pair<std::u16string, int>> columns; // text, width
        std::vector<row> rows;
        DWORD extended = 0;
        SYSTEMTIME time{};
        bool time_none = false;
        int range_low = 0, range_high = 100, position = 0; // a progress bar's
        bool visible = true;
        bool enabled = true;
        int group = 0; // radios exclude each other within a group (from a WS_GROUP control to the next)
        HANDLE image = nullptr; // a static image's (STM_SETICON, STM_SETIMAGE)
    };
    control* find(HWND dialog, int id);
    const control* find(HWND dialog, int id) const;
    LRESULT combo_message(control& c, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT list_message(control& c, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT address_message(control& c, UINT message, LPARAM lParam);
    LRESULT date_message(control& c, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT progress_message(control& c, UINT message, WPARAM wParam, LPARAM lParam);

    std::map<HWND, control> m_controls; // dialogs too, as kind label
    std::vector<HWND> m_dialogs;
    std::map<HWND, bool> m_ended;
    HWND m_focus = nullptr;
};

} // namespace krx::ui::testing
