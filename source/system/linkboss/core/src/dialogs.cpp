/*
 * Runs the two modal dialogs, one to pick a server and one to edit the alarm settings, each over a
 * state struct on the caller's stack. The struct's address goes through DialogBoxParamW into
 * WM_INITDIALOG, is kept in DWLP_USER and is fetched again on each later message. The procedures
 * change only that state, and the caller's object is written after the dialog ended with IDOK. The
 * connect dialog loads and stores the server list itself, while storing the alarm settings is left
 * to the caller.
 */
#include <linkboss/dialogs.h>

#include "linkboss_resource_ids.h"

#include <krx/platform/this_module.h>
#include <win/commdlg.h>
#include <win/text.h>
#include <win/winuser.h>

#include <string>

namespace linkboss {

namespace {

constexpr int server_text = 260; // characters, terminator included
constexpr int wave_text = 260;

// size counts the terminator, so at most size - 1 characters come back and longer text is cut.
// GetDlgItemTextW returns the length it copied, which trims the buffer; an empty field or a
// failure gives an empty string.
std::u16string item_text(HWND dialog, int id, int size) {
    std::u16string text(static_cast<std::size_t>(size), u'\0');
    text.resize(GetDlgItemTextW(dialog, id, text.data(), size));
    return text;
}

// The digits of an unsigned 32-bit number; 0 for any other text.
DWORD unsigned_number(std::u16string_view text) {
    // Ten digits stay far below the 64-bit range, so the sum cannot overflow. Leading zeros count
    // too: "00000000005" has eleven characters and gives 0.
    if (text.empty() || text.size() > 10)
        return 0;
    unsigned long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    // "4294967295" is accepted, "4294967296" gives 0.
    return value > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(value);
}

struct connect_state {
    server_list list;
    std::u16string chosen = u"localhost";
};

INT_PTR CALLBACK connect_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; WM_SETFONT, for one, comes earlier and must
    // not touch s.
    auto* s = reinterpret_cast<connect_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        s = reinterpret_cast<connect_state*>(lParam);
        s->list = load_server_list();
        for (const std::u16string& entry : s->list.entries())
            SendDlgItemMessageW(dialog, IDC_SERVER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        if (!s->list.entries().empty())
            s->chosen = s->list.entries().front();
        SetDlgItemTextW(dialog, IDC_SERVER, s->chosen.c_str());
        return TRUE;
    case WM_COMMAND:
        // Edit and combo box notifications also come as WM_COMMAND, with another code in the high
        // word.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            s->chosen = item_text(dialog, IDC_SERVER, server_text);
            // The list is stored before any connection is tried, so a name stays remembered even
            // when connecting to it fails.
            s->list.choose(s->chosen);
            store_server_list(s->list);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

struct properties_state {
    alarm_settings settings;
};

void choose_wave_file(HWND dialog, properties_state& s) {
    WCHAR file[wave_text] = {};
    const std::u16string& held = s.settings.wave_file;
    // copy() adds no terminator; the zeroed array supplies it, since at most 259 of its 260
    // characters are filled.
    held.copy(file, std::min<std::size_t>(held.size(), wave_text - 1));
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    // The literal's own terminator is the second of the two zeros that end the filter list.
    request.lpstrFilter = u"Wave Files (*.wav)\0*.wav\0";
    request.lpstrFile = file;
    request.nMaxFile = wave_text;
    request.lpstrTitle = u"Select Alarm Wave File";
    request.Flags = OFN_FILEMUSTEXIST;
    if (GetOpenFileNameW(&request))
        s.settings.wave_file = std::u16string(file).substr(0, wave_file_limit);
    SetDlgItemTextW(dialog, IDC_WAVE_FILE, s.settings.wave_file.c_str());
}

INT_PTR CALLBACK properties_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<properties_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        s = reinterpret_cast<properties_state*>(lParam);
        CheckDlgButton(dialog, IDC_ALARM_ENABLE, s->settings.enable ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemTextW(dialog, IDC_TIMER,
                        krx::platform::to_utf16(std::to_string(s->settings.timer)).c_str());
        SetDlgItemTextW(dialog, IDC_WAVE_FILE, s->settings.wave_file.c_str());
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_BROWSE:
            choose_wave_file(dialog, *s);
            return TRUE;
        case IDOK: {
            // A period of 0 would restart the sound without pause.
            const DWORD timer = unsigned_number(item_text(dialog, IDC_TIMER, 16));
            // Both "0" and text that is no number arrive here as 0. The dialog stays open and the
            // settings are untouched, because nothing is written before this test.
            if (timer == 0) {
                SetDlgItemTextW(dialog, IDC_TIMER_ERROR, timer_refused);
                return TRUE;
            }
            s->settings.enable = IsDlgButtonChecked(dialog, IDC_ALARM_ENABLE) == BST_CHECKED ? 1 : 0;
            s->settings.timer = timer;
            s->settings.wave_file = item_text(dialog, IDC_WAVE_FILE, static_cast<int>(wave_file_limit + 1));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR run_connect_dialog(HWND owner, std::u16string& chosen) {
    connect_state state;
    const INT_PTR result = DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_CONNECT), owner,
                                           connect_procedure, reinterpret_cast<LPARAM>(&state));
    // A dialog that could not be created does not return IDOK either, so chosen keeps its value.
    if (result == IDOK)
        chosen = state.chosen;
    return result;
}

INT_PTR run_properties_dialog(HWND owner, alarm_settings& settings) {
    properties_state state{settings};
    const INT_PTR result = DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_PROPERTIES),
                                           owner, properties_procedure, reinterpret_cast<LPARAM>(&state));
    if (result == IDOK)
        settings = state.settings;
    return result;
}

} // namespace linkboss
