#include <tuneboard/qx71_editor/run.h>

#include <krx/ui/dialog.h>
#include <win/text.h>

#include <array>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;

constexpr std::array editor_controls{
    krx::ui::control_template{control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 300, 280, 50,
                              14},
    krx::ui::control_template{control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 356, 280, 50, 14},
};
constexpr krx::ui::dialog_template editor_dialog{
    u"Configuration Editor", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 413, 300,
    editor_controls};

struct window_state {
    const std::string* caption;
};

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* state = reinterpret_cast<window_state*>(lParam);
        std::u16string caption = krx::platform::from_ansi(*state->caption);
        SetWindowTextW(dialog, caption.c_str());
        return TRUE;
    }
    case WM_HELP:
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool edit(HWND owner, const std::string& caption, configuration&) {
    window_state state{&caption};
    return krx::ui::dialog_box(nullptr, editor_dialog, owner, procedure, reinterpret_cast<LPARAM>(&state)) ==
           IDOK;
}

} // namespace tuneboard::qx71_editor
