/*
 * Shows the configuration dialog and carries the choices made in it into the caller's options.
 * run_dialog puts a dialog_state on its stack and passes the address to dialog_procedure, which
 * stores it with the window and keeps it in step with the controls. The options are written only
 * in accept, after its checks, so cancelling or a refused OK leaves them as they were.
 * show_account and set_enabling bring the controls in line with the state after a change.
 */
#include "dialog.h"

#include "ryn-ini_resource_ids.h"

#include <krx/platform/this_module.h>
#include <win/text.h>
#include <win/winuser.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ryn_ini {

namespace {

// One more than max_word_length, so a field holds as much as a command word may.
constexpr int max_text = 260; // 259 characters and the end
const WCHAR caption[] = u"KRX Service Configuration";

// Typing a domain leaves account as it was although the box then shows off; when the domain is
// cleared again, show_account brings the earlier choice back.
struct dialog_state {
    options* o;
    bool install;
    bool account;
    std::u16string domain;
};

std::u16string control_text(HWND dialog, int id) {
    WCHAR text[max_text] = {};
    const UINT length = GetDlgItemTextW(dialog, id, text, max_text);
    return std::u16string(text, length);
}

// The text of a password field, wiped from the buffer it came through.
std::u16string password_text(HWND dialog, int id) {
    WCHAR text[max_text] = {};
    const UINT length = GetDlgItemTextW(dialog, id, text, max_text);
    std::u16string result(text, length);
    std::fill(std::begin(text), std::end(text), u'\0');
    return result;
}

// clear alone resets the length and leaves the characters in the buffer, so they are overwritten
// first.
void wipe(std::u16string& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

void enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// For a removal only the account box stays live, since it decides whether the account is deleted.
// For an installation the confirmation field needs the account option, and a domain switches the
// account box off.
void set_enabling(HWND dialog, const dialog_state& s) {
    enable(dialog, IDC_USER, s.install);
    enable(dialog, IDC_DOMAIN, s.install);
    enable(dialog, IDC_PASSWORD, s.install);
    enable(dialog, IDC_CONFIRM, s.install && s.account);
    enable(dialog, IDC_ACCOUNT, !(s.install && !s.domain.empty()));
}

// A domain account is never created: the box reads off while one is named for an installation.
void show_account(HWND dialog, const dialog_state& s) {
    CheckDlgButton(dialog, IDC_ACCOUNT,
                   s.install && !s.domain.empty() ? BST_UNCHECKED
                                                  : (s.account ? BST_CHECKED : BST_UNCHECKED));
}

bool accept(HWND dialog, dialog_state& s) {
    const std::string user = krx::platform::to_utf8(control_text(dialog, IDC_USER));
    s.domain = control_text(dialog, IDC_DOMAIN);
    std::u16string password = password_text(dialog, IDC_PASSWORD);
    std::u16string confirmation = password_text(dialog, IDC_CONFIRM);
    if (s.install && !s.domain.empty())
        s.account = false;
    // Compared before the wiping: afterwards both are empty and would always agree.
    const bool differ = password != confirmation;
    wipe(password);
    wipe(confirmation);
    // A difference counts only when an account is to be made; otherwise the confirmation field is
    // disabled and may well be empty beside a typed password.
    if (s.install && s.account && differ) {
        MessageBoxW(dialog, u"Passwords do not match!", caption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (s.install && !valid_user_name(user)) {
        const std::u16string text = krx::platform::to_utf16("The user name '" + user +
                                                            "' is not of the form [a-z_][a-z0-9_-]{0,31}.");
        MessageBoxW(dialog, text.c_str(), caption, MB_OK | MB_ICONERROR);
        SetFocus(GetDlgItem(dialog, IDC_USER));
        return false;
    }
    s.o->install = s.install;
    s.o->account = s.account;
    s.o->user = user;
    s.o->domain = krx::platform::to_utf8(s.domain);
    return true;
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<dialog_state*>(lParam);
        // Stored before the fields are filled, because setting the domain text can send EN_CHANGE
        // back here, and that branch needs the state.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        CheckDlgButton(dialog, s->install ? IDC_INSTALL : IDC_UNINSTALL, BST_CHECKED);
        for (int id : {IDC_USER, IDC_DOMAIN, IDC_PASSWORD, IDC_CONFIRM})
            SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, max_text - 1, 0);
        SetDlgItemTextW(dialog, IDC_USER, krx::platform::to_utf16(s->o->user).c_str());
        SetDlgItemTextW(dialog, IDC_DOMAIN, s->domain.c_str());
        // As a change of the domain field would: a domain given on the command line shows the option off.
        show_account(dialog, *s);
        set_enabling(dialog, *s);
        return TRUE;
    }
    case WM_COMMAND: {
        // The state pointer is null until WM_INITDIALOG has stored it.
        if (!s)
            return FALSE;
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (code == BN_CLICKED) {
            switch (id) {
            case IDC_INSTALL:
                s->install = true;
                show_account(dialog, *s);
                set_enabling(dialog, *s);
                return TRUE;
            case IDC_UNINSTALL:
                s->install = false;
                show_account(dialog, *s);
                set_enabling(dialog, *s);
                return TRUE;
            case IDC_ACCOUNT:
                s->account = IsDlgButtonChecked(dialog, IDC_ACCOUNT) == BST_CHECKED;
                set_enabling(dialog, *s);
                return TRUE;
            case IDOK:
                if (accept(dialog, *s))
                    EndDialog(dialog, IDOK);
                return TRUE;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            default:
                return FALSE;
            }
        }
        if (code == EN_CHANGE && id == IDC_DOMAIN) {
            s->domain = control_text(dialog, IDC_DOMAIN);
            // The domain field can be typed in only while installing, so the account box depends
            // on the domain alone here.
            enable(dialog, IDC_ACCOUNT, s->domain.empty());
            show_account(dialog, *s);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

} // namespace

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as not set.
        if (value && *value)
            return true;
    }
    return false;
}

bool run_dialog(options& o) {
    // The modal call returns only after the dialog has ended, so the address of this local stays
    // good for as long as the procedure uses it.
    dialog_state s{&o, o.install, o.account, krx::platform::to_utf16(o.domain)};
    return DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_CONFIGURATION), nullptr,
                           dialog_procedure, reinterpret_cast<LPARAM>(&s)) == IDOK;
}

} // namespace ryn_ini
