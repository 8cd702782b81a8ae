// Dialogs and the dialog face, message boxes and help pop-ups: the layer's side, the drawing the backend's.
#include "window_table.h"

#include <krx/ui/backend.h>
#include <krx/ui/dialog.h>
#include <win/debug.h>
#include <win/error.h>
#include <win/commdlg.h>
#include <win/htmlhelp.h>
#include <win/text.h>
#include <win/winuser.h>

#include <atomic>
#include <string>
#include <vector>

using krx::ui::detail::window_flag;
using krx::ui::detail::window_kind;

namespace {

// Puts the Win32 dialog calls on top of one process-wide backend, which draws the windows and
// keeps the controls' state. Creating a dialog makes table windows for it and its controls, has
// the backend draw them, sets the static images and then sends WM_INITDIALOG; a modal dialog next
// runs in the backend's loop until EndDialog records a result. Messages to a control go straight
// to the backend, while those to a dialog pass the caller's procedure first. A null pointer here
// means no backend, and the calls then fall back to fixed answers or fail.
std::atomic<krx::ui::backend*> the_backend{nullptr};

// Controls answer through the backend.
LRESULT CALLBACK control_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* b = krx::ui::current_backend();
    return b ? b->control_message(window, message, wParam, lParam) : 0;
}

// For WM_INITDIALOG the procedure's return value is itself the answer (whether to set the default
// focus), so dialog_procedure must not replace it with DWLP_MSGRESULT.
bool answers_itself(UINT message) {
    return message == WM_INITDIALOG;
}

// A dialog's window procedure: the caller's dialog procedure first, then the default.
LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read from the window's extra bytes for every message, so a procedure stored through
    // DWLP_DLGPROC takes effect with the next one, and a stored 0 leaves just the default
    // handling.
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(window, DWLP_DLGPROC));
    INT_PTR handled = procedure ? procedure(window, message, wParam, lParam) : FALSE;
    // A non-zero return only says "handled"; the sender's value comes from DWLP_MSGRESULT. Nothing
    // here clears that slot between messages, so a procedure sets it whenever the sender reads the
    // answer.
    if (handled)
        return answers_itself(message) ? handled : GetWindowLongPtrW(window, DWLP_MSGRESULT);
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (auto* b = krx::ui::current_backend())
            return b->control_message(window, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// Room for the message result, the dialog procedure and one user value: with 8-byte pointers these
// sit at offsets 0, 8 and 16, which makes 24 bytes.
constexpr std::size_t dialog_extra = DWLP_USER + sizeof(LONG_PTR);

// The resource number a static image's text names ("#140"), or 0.
UINT image_named(const WCHAR* text) {
    if (!text || text[0] != u'#' || !text[1])
        return 0;
    UINT id = 0;
    for (const WCHAR* c = text + 1; *c; ++c) {
        // The range test comes before the multiplication, so id is at most 65535 when it grows and
        // cannot overflow however many digits follow. Any other character rejects the whole text.
        if (*c < u'0' || *c > u'9' || id > 0xFFFF)
            return 0;
        id = id * 10 + static_cast<UINT>(*c - u'0');
    }
    // The last digit can still carry id past a WORD: "#70000" leaves the loop with 70000 and gives
    // 0 here, while "#140" goes 1, 14, 140. "#0" also means no image.
    return id <= 0xFFFF ? id : 0;
}

// Each static image of the template shows the picture of the module its text names: a bitmap at its own
// size (SS_BITMAP), else an icon at 32 x 32. A picture the module lacks leaves the control empty.
// controls: the template's windows, in its order.
void show_images(HINSTANCE instance, const krx::ui::dialog_template& layout,
                 const std::vector<HWND>& controls) {
    for (std::size_t i = 0; i < layout.controls.size() && i < controls.size(); ++i) {
        const auto& c = layout.controls[i];
        const UINT id = c.kind == krx::ui::control_kind::icon ? image_named(c.text) : 0;
        if (!id || !controls[i])
            continue;
        // The static types are numbers within the mask, not separate flags: SS_ICON (0x03) and
        // SS_BITMAP (0x0E) share a bit, so testing bits would confuse them. Masking also drops
        // extras such as SS_SUNKEN.
        const bool bitmap = (c.style & SS_TYPEMASK) == SS_BITMAP;
        // LR_SHARED makes repeated loads give the same handle, so no dialog has to destroy the
        // image it shows.
        HANDLE image = LoadImageW(instance, MAKEINTRESOURCEW(id), bitmap ? IMAGE_BITMAP : IMAGE_ICON,
                                  bitmap ? 0 : 32, bitmap ? 0 : 32, LR_SHARED);
        if (image)
            SendMessageW(controls[i], STM_SETIMAGE, bitmap ? IMAGE_BITMAP : IMAGE_ICON,
                         reinterpret_cast<LPARAM>(image));
    }
}

} // namespace

// Makes the dialog and its controls and runs WM_INITDIALOG. Null when it cannot be made.
HWND krx::ui::detail::make_dialog(HINSTANCE instance, const krx::ui::dialog_template& layout, HWND owner,
                                  DLGPROC procedure, LPARAM param) {
    auto* b = krx::ui::current_backend();
    if (!b) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HWND dialog = krx::ui::detail::make_window(window_kind::dialog, dialog_procedure, instance, owner, 0,
                                               dialog_extra, layout.style);
    if (!dialog)
        return nullptr;
    // Stored before the backend draws the dialog, so any message sent during create_dialog already
    // reaches the caller's procedure, ahead of WM_INITDIALOG.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    HWND first_stop = nullptr;
    std::vector<HWND> controls;
    for (const auto& c : layout.controls) {
        HWND control = krx::ui::detail::make_window(window_kind::control, control_procedure, instance, dialog,
                                                    c.id, 0, c.style | WS_CHILD);
        // Pushed even when null: show_images pairs windows with template entries by index, and a
        // skipped entry would shift all later pictures.
        controls.push_back(control);
        // The first enabled tab stop in template order; it becomes WM_INITDIALOG's wParam and the
        // default focus.
        if (!first_stop && (c.style & WS_TABSTOP) && !(c.style & WS_DISABLED))
            first_stop = control;
    }
    if (!b->create_dialog(dialog, layout, owner)) {
        // Nothing was drawn: the windows go without the backend hearing of them again.
        for (HWND child : krx::ui::detail::children_of(dialog))
            DestroyWindow(child);
        // The caller's procedure never got WM_INITDIALOG, so it is detached before DestroyWindow
        // sends WM_DESTROY and WM_NCDESTROY.
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, 0);
        DestroyWindow(dialog);
        // Set after the windows are destroyed, so that the teardown cannot overwrite the error the
        // caller sees.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Needs the controls drawn, as the backend receives the image messages, and comes before
    // WM_INITDIALOG so that the caller's procedure can still replace a picture.
    show_images(instance, layout, controls);
    // TRUE from WM_INITDIALOG asks for the default focus; FALSE means the procedure placed the
    // focus itself, and it is left alone.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_stop), param) && first_stop)
        SetFocus(first_stop);
    return dialog;
}

const krx::ui::dialog_template* krx::ui::detail::find_template(HINSTANCE instance, LPCWSTR name) {
    const auto* resources = krx::ui::resources_of(instance);
    // Templates are found by integer id only; a string name ends in the same error as an unknown
    // id. The pointer returned refers to the module's own resources, so the caller does not free
    // it.
    if (resources && IS_INTRESOURCE(name)) {
        auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& d : resources->dialogs)
            if (d.id == id)
                return &d.dialog;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

namespace krx::ui {

// Stores the pointer without taking ownership; null removes the backend. Dialogs already open send
// their next message to the new one, and the object must outlive every call that is using it.
void set_backend(backend* b) {
    the_backend = b;
}

std::vector<HWND> dialog_controls(HWND dialog) {
    return detail::children_of(dialog);
}

backend* current_backend() {
    return the_backend;
}

INT_PTR dialog_box(HINSTANCE instance, const dialog_template& layout, HWND owner, DLGPROC procedure,
                   LPARAM param) {
    HWND dialog = detail::make_dialog(instance, layout, owner, procedure, param);
    if (!dialog)
        return -1;
    INT_PTR result = 0;
    // The procedure may have called EndDialog during WM_INITDIALOG already; the dialog is then
    // neither shown nor run, and its result is returned directly.
    if (!detail::dialog_ended(dialog, result)) {
        detail::set_flag(dialog, window_flag::visible, true);
        if (auto* b = current_backend())
            b->run_modal(dialog);
        // Asked again after the loop to fetch the result EndDialog recorded meanwhile; this has to
        // happen before DestroyWindow makes the handle invalid.
        detail::dialog_ended(dialog, result);
    }
    DestroyWindow(dialog);
    return result;
}

HWND create_dialog(HINSTANCE instance, const dialog_template& layout, HWND owner, DLGPROC procedure,
                   LPARAM param) {
    HWND dialog = detail::make_dialog(instance, layout, owner, procedure, param);
    // A template without WS_VISIBLE stays hidden until the caller shows it, which leaves time to
    // fill in its controls.
    if (dialog && (layout.style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

} // namespace krx::ui

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param) {
    const auto* layout = krx::ui::detail::find_template(instance, templateName);
    return layout ? krx::ui::dialog_box(instance, *layout, owner, procedure, param) : -1;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param) {
    const auto* layout = krx::ui::detail::find_template(instance, templateName);
    return layout ? krx::ui::create_dialog(instance, *layout, owner, procedure, param) : nullptr;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    // The result is recorded before the backend is told, so dialog_box finds it once run_modal
    // returns.
    if (!krx::ui::detail::end_dialog(dialog, result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (auto* b = krx::ui::current_backend())
        b->end_dialog(dialog, result);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    HWND control = krx::ui::detail::child_with_id(dialog, id);
    if (!control)
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return control;
}

int GetDlgCtrlID(HWND control) {
    return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // Leaves an empty string for callers that use the buffer without looking at the count.
        if (text && max > 0)
            text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, max));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    // The 0 for a missing control looks like a real answer of 0: IsDlgButtonChecked then reports
    // BST_UNCHECKED, and only the last error tells the difference.
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    // The control's answer is ignored; TRUE means only that the control exists.
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int max) {
    if (!text || max <= 0)
        return 0;
    // Terminated before anything can fail, so an invalid window, or a receiver that writes
    // nothing, leaves an empty string.
    text[0] = 0;
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto n = static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
    // Holds the count to what fits with the terminator: with max 10, a count of 4 ends the text at
    // index 4, and a count of 10 ends it at index 9 and answers 9.
    text[n < max ? n : max - 1] = 0;
    return n < max ? n : max - 1;
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

HWND SetFocus(HWND window) {
    // Null is accepted and takes the focus away. A null answer can therefore mean a refused window
    // or that none had the focus before.
    if (window && !krx::ui::detail::is_own(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND& focus = krx::ui::detail::thread_focus();
    // focus is a reference to the thread's own slot, so the old value must be copied before the
    // assignment.
    HWND before = focus;
    focus = window;
    if (auto* b = krx::ui::current_backend())
        b->set_focus(window);
    return before;
}

HWND GetFocus() {
    return krx::ui::detail::thread_focus();
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!rect || !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto* b = krx::ui::current_backend();
    if (!b || !b->window_rect(window, *rect)) {
        *rect = RECT{0, 0, 0, 0};
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window))
        return FALSE;
    // Every command other than SW_HIDE counts as showing.
    bool visible = command != SW_HIDE;
    bool before = krx::ui::detail::set_flag(window, window_flag::visible, visible);
    if (auto* b = krx::ui::current_backend())
        b->show_window(window, visible);
    return before ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window))
        return FALSE;
    bool before = krx::ui::detail::set_flag(window, window_flag::enabled, enable != FALSE);
    if (auto* b = krx::ui::current_backend())
        b->enable_window(window, enable != FALSE);
    // set_flag gives the earlier enabled state, and the answer is its opposite: enabling a
    // disabled window has before false and returns TRUE.
    return before ? FALSE : TRUE;
}

BOOL IsWindowEnabled(HWND window) {
    return krx::ui::detail::get_flag(window, window_flag::enabled) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    // Answers from the layer's flag without asking the backend, so it follows ShowWindow and
    // dialog_box.
    return krx::ui::detail::get_flag(window, window_flag::visible) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (auto* b = krx::ui::current_backend())
        b->update_window(window);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    auto* b = krx::ui::current_backend();
    SIZE units = b ? b->dialog_base_units() : SIZE{8, 16};
    // The fallback of 8 x 16 packs to 0x00100008.
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(units.cx), static_cast<WORD>(units.cy)));
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::u16string_view t = text ? text : u"";
    // Only a null caption becomes "Error"; an empty one stays empty.
    std::u16string_view c = caption ? caption : u"Error";
    if (auto* b = krx::ui::current_backend())
        return b->message_box(owner, t, c, type);
    std::u16string line = u"message box: ";
    line.append(c).append(u": ").append(t).append(u"\n");
    OutputDebugStringW(line.c_str());
    // 0 matches none of the ID* buttons, so a caller comparing with IDYES or IDOK takes the box as
    // not confirmed.
    return 0;
}

BOOL MessageBeep(UINT type) {
    if (auto* b = krx::ui::current_backend())
        b->beep(type);
    return TRUE;
}

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    auto* b = krx::ui::current_backend();
    return b ? b->html_help(caller, file, command, data) : nullptr;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW request) {
    auto* b = krx::ui::current_backend();
    // The flag picks the chooser, false to open and true to save; the backend gets the caller's
    // record by reference and can write the chosen path into its buffers. A null request gives
    // FALSE, as a cancel does.
    return request && b && b->choose_file(false, *request) ? TRUE : FALSE;
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW request) {
    auto* b = krx::ui::current_backend();
    return request && b && b->choose_file(true, *request) ? TRUE : FALSE;
}

DWORD CommDlgExtendedError() {
    return 0;
}
