/*
 * Runs a modal dialog from a resource template; the dialog procedure fills in its two text
 * controls at creation and ends it on OK or Cancel.
 */
#include "about_box.h"

#include <krx/platform/this_module.h>

namespace tarnview {

namespace {

constexpr int about_template = 402;
constexpr int version_control = 1007;
constexpr int notice_control = 1008;

INT_PTR CALLBACK about_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, version_control, version_line);
        SetDlgItemTextW(dialog, notice_control, notice_line);
        return FALSE;
    case WM_COMMAND:
        // A high word of 0 is a button click, or the IDOK or IDCANCEL that Enter and Escape send.
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

void run_about_box(HWND owner) {
    DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(about_template), owner, about_procedure,
                    0);
}

} // namespace tarnview
