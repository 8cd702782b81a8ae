/*
 * Asks the user for a server name and binds it, keeping the recent names in the registry between
 * runs. The name that the dialog returns is what the binding function takes. While the dialog
 * runs, one state object on the stack reaches the window procedure through the creation parameter
 * and carries the recent list in and the chosen name out. The list is saved on Connect, before a
 * binding is tried, so a server that cannot be reached is remembered too.
 */
#include "connect.h"

#include "tarnglobe_resource_ids.h"

#include <foundation/com/error.h>
#include <krx/platform/this_module.h>
#include <modulekit/moniker.h>
#include <tarnglobe/network_model.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winuser.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

namespace tarnglobe {

namespace {

constexpr const WCHAR* key_path = u"Software\\Tarnwick\\KRX\\3.0";
constexpr const WCHAR* value_name = u"ServerList";
// The stored value's buffer: 2,048 UTF-16 units with the terminator.
constexpr DWORD value_bytes = 4096;
// The server-name buffer of the dialog, with its terminator.
constexpr int name_buffer = 260;
constexpr const WCHAR* error_caption = u"Error Occured!";

// An unreadable key or value, or one longer than the buffer, is an empty list.
server_list load_server_list() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::vector<WCHAR> text(value_bytes / sizeof(WCHAR), u'\0');
    DWORD type = 0;
    // Works both ways: the buffer's capacity in bytes going in, the stored length in bytes coming
    // out. A longer value makes the query fail, which ends in the empty list below.
    DWORD size = value_bytes;
    const LSTATUS read =
        RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    // Closed before the result is checked, so the early return leaves no key open.
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // Bounded by the stored length: a value that fills the buffer has no terminator.
    std::u16string_view stored(text.data(), std::min<std::size_t>(size / sizeof(WCHAR), text.size()));
    // A stored terminator counts in the length and is cut here with whatever follows it; without
    // one, find gives npos and the whole text stays. Eight bytes holding abc and its terminator
    // are four units, cut to three.
    stored = stored.substr(0, stored.find(u'\0'));
    return server_list::parse(krx::platform::to_utf8(stored));
}

// A key that is missing or not writable stores nothing.
void save_server_list(const server_list& list) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    const std::u16string text = krx::platform::to_utf16(list.stored());
    RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() * sizeof(WCHAR)));
    RegCloseKey(key);
}

struct dialog_state {
    server_list list;
    // Filled just before the dialog ends with IDOK, and read in that case alone.
    std::u16string chosen;
};

void init_dialog(HWND dialog, dialog_state& s) {
    s.list = load_server_list();
    // The drop-down list in alphabetical order without regard to case; the edit field shows the most
    // recent name.
    std::vector<std::string> sorted = s.list.names();
    // Sorts a copy, because the list's own order is the one that gets saved. Being stable, the
    // sort leaves names that differ only in case in the order the list had them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // tolower is undefined for negative values other than EOF, which bytes above 127
            // become where char is signed; hence the casts.
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    for (const std::string& name : sorted)
        SendDlgItemMessageW(dialog, IDC_SERVER_NAME, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(krx::platform::to_utf16(name).c_str()));
    SetDlgItemTextW(dialog, IDC_SERVER_NAME, krx::platform::to_utf16(s.list.first()).c_str());
}

// Connect: a name that cannot bind as typed is refused and the dialog stays.
void connect_chosen(HWND dialog, dialog_state& s) {
    // The buffer holds more than the 253 characters allowed, so a name cut to fit is still seen as
    // too long: one of 300 characters arrives as 259.
    WCHAR text[name_buffer] = {};
    const UINT length = GetDlgItemTextW(dialog, IDC_SERVER_NAME, text, name_buffer);
    const std::string name = krx::platform::to_utf8(std::u16string_view(text, length));
    if (!server_list::acceptable(name)) {
        MessageBoxW(dialog, u"A server name has at most 253 characters and no comma.", u"Connect...",
                    MB_OK | MB_ICONERROR);
        return;
    }
    s.list.choose(name);
    save_server_list(s.list);
    // Taken as typed, not converted back from UTF-8.
    s.chosen.assign(text, length);
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it. Windows sends some messages before that one, so the
    // command branch checks the pointer.
    auto* s = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        init_dialog(dialog, *reinterpret_cast<dialog_state*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // A nonzero high word marks a control's notification, such as a new selection in the combo
        // box, or an accelerator. Button clicks, Enter and Escape arrive with 0.
        if (!s || HIWORD(wParam) != 0)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            connect_chosen(dialog, *s);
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

} // namespace

std::optional<std::u16string> run_connect_dialog() {
    dialog_state state;
    // The call is modal and returns after the dialog has ended, so the state outlives the pointer
    // handed over here. A dialog that cannot be created gives a result other than IDOK and so
    // counts as cancelled.
    const INT_PTR result = DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_CONNECT),
                                           nullptr, dialog_procedure, reinterpret_cast<LPARAM>(&state));
    if (result != IDOK)
        return std::nullopt;
    return state.chosen;
}

krx::com::com_ptr<IServiceProvider> connect_server(const std::u16string& name) {
    krx::com::com_ptr<IServiceProvider> provider;
    try {
        const std::u16string display = u"ryn:\\\\" + name;
        krx::com::com_ptr<IMoniker> moniker;
        com::parse_moniker(display.c_str(), moniker.put());
        // A parse that succeeds without yielding a moniker becomes a syntax error here, so it
        // reaches the user through the same message box as a failed bind.
        if (!moniker)
            com::check(MK_E_SYNTAX);
        com::check(moniker->BindToObject(nullptr, nullptr, IID_IServiceProvider, provider.put_void()));
        return provider;
    } catch (const error& e) {
        WCHAR text[1024];
        e.describe(text, std::size(text));
        MessageBoxW(nullptr, text, error_caption, MB_OK);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, krx::platform::to_utf16(e.what()).c_str(), error_caption, MB_OK);
    }
    // Both handlers continue here after their message, and the caller recognises the failure by
    // the null pointer.
    provider.reset();
    return provider;
}

} // namespace tarnglobe
