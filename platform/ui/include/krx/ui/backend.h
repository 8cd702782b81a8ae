// What a toolkit implements to show the `ui` layer's windows: message boxes, popup menus, help pop-ups and
// dialogs with their controls. The layer keeps the windows (handles, threads, procedures, focus); the
// backend keeps what is drawn and the controls' state, and reports what the user does by sending the dialog
// WM_COMMAND and WM_NOTIFY (SendMessageW) on the dialog's thread.
//
// Every call comes on the thread that owns the window concerned (or the caller's, for boxes and menus).
#pragma once

#include <krx/ui/resources.h>
#include <win/winuser.h>

#include <string>
#include <string_view>
#include <vector>

struct OPENFILENAMEW;
struct PROPSHEETHEADERW;

namespace krx::ui {

class backend {
public:
    virtual ~backend() = default;

    // The button chosen (IDOK, IDYES, ...), 0 when the box could not be shown.
    virtual int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) = 0;
    // The command chosen in a popup menu at a screen point, 0 for none. The menu is read with the menu calls
    // (GetMenuItemCount, GetMenuStringW, GetMenuState, GetSubMenu, GetMenuItemID).
    virtual UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) = 0;
    // MessageBeep: the sound of a box of that type.
    virtual void beep(UINT) {}
    // HtmlHelpW as called (win/htmlhelp.h); the pop-up's window or null.
    virtual HWND html_help(HWND caller, const WCHAR* file, UINT command, DWORD_PTR data) = 0;

    // A dialog was made: dialog and every control of its template have their windows (GetDlgItem;
    // dialog_controls in the template's order, also those of one id such as IDC_STATIC). Before
    // WM_INITDIALOG. False makes the creation fail.
    virtual bool create_dialog(HWND dialog, const dialog_template& layout, HWND owner) = 0;
    // Shows a modal dialog and runs the thread's messages until end_dialog comes for it.
    virtual void run_modal(HWND dialog) = 0;
    // EndDialog was called for the dialog.
    virtual void end_dialog(HWND dialog, INT_PTR result) = 0;
    // The dialog's window goes (after its WM_DESTROY), and its controls with it.
    virtual void destroy_dialog(HWND dialog) = 0;

    // A message sent to a control, or a dialog's WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH that its
    // procedure left to the default: the control's answer.
    virtual LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The window's rectangle in screen coordinates; false when the backend does not know the window.
    virtual bool window_rect(HWND window, RECT& rect) = 0;
    // The keyboard focus moves to window (null: nowhere in this thread).
    virtual void set_focus(HWND window) = 0;
    virtual void show_window(HWND window, bool visible) = 0;
    virtual void enable_window(HWND window, bool enabled) = 0;
    // Paints the window now, before the thread returns to its loop (UpdateWindow).
    virtual void update_window(HWND) {}
    // The average character's width and height in pixels: a horizontal dialog unit is a quarter of the
    // width, a vertical one an eighth of the height.
    virtual SIZE dialog_base_units() { return SIZE{8, 16}; }

    // Shows a property sheet (its pages through the sheet calls below) and runs the thread's messages until
    // end_sheet comes for it. The first page is selected already.
    virtual void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) = 0;
    virtual void end_sheet(HWND sheet) = 0;

    // Asks for a file to open or to save (win/commdlg.h): true with the path written into request.lpstrFile,
    // false when the user cancels.
    virtual bool choose_file(bool save, OPENFILENAMEW& request) = 0;
};

// What the backend reports of a sheet while run_sheet runs, on the sheet's thread. Each answers whether it
// took effect.
//  - select_page: the user picks a tab (or a wizard moves): the current page is asked to be left
//    (PSN_KILLACTIVE; it may refuse), the new one's dialog is made on its first showing, and it is told
//    (PSN_SETACTIVE).
//  - press_button: PSBTN_OK, PSBTN_APPLYNOW, PSBTN_CANCEL, PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH.
bool select_page(HWND sheet, int index);
bool press_button(HWND sheet, int button);
// The page's dialog once it was first shown, else null; the index of the current page (-1 for none).
HWND sheet_page(HWND sheet, int index);
int current_page(HWND sheet);
// A page's tab text: its record's title (PSP_USETITLE), else its template's caption.
std::u16string page_title(HWND sheet, int index);
int page_count(HWND sheet);
// The wizard buttons last set with PSM_SETWIZBUTTONS, and whether a page reported a change (PSM_CHANGED)
// since the last apply.
DWORD wizard_buttons(HWND sheet);
bool sheet_changed(HWND sheet);

// The windows of a dialog's controls in the order they were made, its template's.
std::vector<HWND> dialog_controls(HWND dialog);

// The process's backend: set once by the toolkit adapter (or a test) before the first window is shown,
// and cleared (null) when it goes. Without a backend boxes go to the trace and answer 0, popup menus 0,
// help pop-ups null, and dialogs cannot be made.
void set_backend(backend* b);
backend* current_backend();

} // namespace krx::ui
