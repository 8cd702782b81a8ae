#include "dialogs.h"

#include "sparehold_ui_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/registry.h>
#include <win/winuser.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace sparehold_console {

namespace {

constexpr LONG type_count = static_cast<LONG>(std::size(strip_type_texts));

// The three types at their own indexes, so that the sorted list keeps index and value equal.
void fill_types(HWND dialog) {
    for (LONG i = 0; i < type_count; ++i)
        SendDlgItemMessageW(dialog, IDC_TYPE, CB_INSERTSTRING, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(strip_type_texts[i]));
}

void put_type(HWND dialog, LONG type) {
    if (type < 0 || type >= type_count)
        throw generic_error(u"invalid value of POWER_STRIP_TYPE");
    SendDlgItemMessageW(dialog, IDC_TYPE, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
}

LONG take_type(HWND dialog) {
    const auto index = static_cast<INT_PTR>(SendDlgItemMessageW(dialog, IDC_TYPE, CB_GETCURSEL, 0, 0));
    if (index == CB_ERR)
        throw generic_error(u"You must select an option.");
    if (index < 0 || index >= type_count)
        throw generic_error(u"invalid option of POWER_STRIP_TYPE");
    return static_cast<LONG>(index);
}

// A text of at most 259 characters.
std::u16string text_of(HWND dialog, int id) {
    WCHAR text[260] = {};
    GetDlgItemTextW(dialog, id, text, 260);
    return text;
}

// The whole text of a control.
std::u16string whole_text_of(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    const int length = static_cast<int>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
    std::vector<WCHAR> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return std::u16string(text.data());
}

template <UINT Dialog>
class name_dialog : public CRichDialogImpl<name_dialog<Dialog>> {
public:
    static constexpr UINT IDD = Dialog;

    explicit name_dialog(std::u16string initial) : name(std::move(initial)) {}

    void load_controls() {
        this->m_current = IDC_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_NAME, name.c_str());
    }
    void save_controls() {
        this->m_current = IDC_NAME;
        name = text_of(this->m_hWnd, IDC_NAME);
    }

    std::u16string name;
};

template <UINT Dialog>
bool run_name_dialog(HWND owner, std::u16string& name) {
    name_dialog<Dialog> dialog(name);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    name = std::move(dialog.name);
    return true;
}

class CNewStripDlg : public CRichDialogImpl<CNewStripDlg> {
public:
    static constexpr UINT IDD = IDD_NEW_STRIP;

    explicit CNewStripDlg(new_strip& values) : m_values(values) {}

    void load_controls() {
        fill_types(m_hWnd);
        m_current = IDC_NAME;
        SetDlgItemTextW(m_hWnd, IDC_NAME, m_values.name.c_str());
        m_current = IDC_TYPE;
        put_type(m_hWnd, m_values.type);
        m_current = IDC_ADDRESS;
        SendDlgItemMessageW(m_hWnd, IDC_ADDRESS, IPM_SETADDRESS, 0, static_cast<LPARAM>(m_values.address));
        m_current = IDC_READ_COMMUNITY;
        SetDlgItemTextW(m_hWnd, IDC_READ_COMMUNITY, m_values.read_community.c_str());
        m_current = IDC_WRITE_COMMUNITY;
        SetDlgItemTextW(m_hWnd, IDC_WRITE_COMMUNITY, m_values.write_community.c_str());
    }

    // In control order: name, type, address, read community, write community.
    void save_controls() {
        m_current = IDC_NAME;
        m_values.name = text_of(m_hWnd, IDC_NAME);
        m_current = IDC_TYPE;
        m_values.type = take_type(m_hWnd);
        m_current = IDC_ADDRESS;
        DWORD address = 0;
        SendDlgItemMessageW(m_hWnd, IDC_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
        m_values.address = address;
        m_current = IDC_READ_COMMUNITY;
        m_values.read_community = text_of(m_hWnd, IDC_READ_COMMUNITY);
        m_current = IDC_WRITE_COMMUNITY;
        m_values.write_community = text_of(m_hWnd, IDC_WRITE_COMMUNITY);
    }

private:
    new_strip& m_values;
};

// A string value of the plug-in's settings key; empty when it is absent or not a text.
std::u16string setting(const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Sparehold.ui", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    std::u16string value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size >= sizeof(WCHAR)) {
        std::vector<WCHAR> text(size / sizeof(WCHAR) + 1);
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
            ERROR_SUCCESS)
            value = text.data();
    }
    RegCloseKey(key);
    return value;
}

// Replaces a record's string by the control's whole text.
void take_text(HWND dialog, int id, LPWSTR& text) {
    LPWSTR copy = task_copy(whole_text_of(dialog, id));
    CoTaskMemFree(text);
    text = copy;
}

} // namespace

// The strip's General page: its four fields read back when the page is left.
template <class T, class TProperties>
class strip_general_page : public CBasePropertyPage<T, TProperties, IDD_STRIP_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_STRIP_GENERAL>::CBasePropertyPage;

    void on_init_dialog() { fill_types(this->m_hWnd); }

    void load_controls() {
        const REDUNDANCY_STRIP_SETTINGS& s = this->owner()->settings;
        set_text(IDC_NAME, s.Name);
        this->m_current = IDC_TYPE;
        put_type(this->m_hWnd, s.Type);
        set_text(IDC_READ_COMMUNITY, s.ReadCommunity);
        set_text(IDC_WRITE_COMMUNITY, s.WriteCommunity);
    }

    void save_controls() {
        REDUNDANCY_STRIP_SETTINGS& s = this->owner()->settings;
        this->m_current = IDC_NAME;
        take_text(this->m_hWnd, IDC_NAME, s.Name);
        this->m_current = IDC_TYPE;
        s.Type = static_cast<POWER_STRIP_TYPE>(take_type(this->m_hWnd));
        this->m_current = IDC_READ_COMMUNITY;
        take_text(this->m_hWnd, IDC_READ_COMMUNITY, s.ReadCommunity);
        this->m_current = IDC_WRITE_COMMUNITY;
        take_text(this->m_hWnd, IDC_WRITE_COMMUNITY, s.WriteCommunity);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if ((code == EN_CHANGE &&
             (id == IDC_NAME || id == IDC_READ_COMMUNITY || id == IDC_WRITE_COMMUNITY)) ||
            (code == CBN_SELCHANGE && id == IDC_TYPE))
            this->set_modified();
        return false;
    }

private:
    void set_text(int id, const WCHAR* text) {
        this->m_current = id;
        SetDlgItemTextW(this->m_hWnd, id, text ? text : u"");
    }
};

bool ask_name(HWND owner, UINT dialog, std::u16string& name) {
    return dialog == IDD_RENAME ? run_name_dialog<IDD_RENAME>(owner, name)
                                : run_name_dialog<IDD_NEW_GROUP>(owner, name);
}

bool ask_new_strip(HWND owner, new_strip& values) {
    new_strip typed = values;
    CNewStripDlg dialog(typed);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    values = std::move(typed);
    return true;
}

new_strip new_strip_defaults() {
    new_strip values;
    values.read_community = setting(u"NewStripReadCommunity");
    values.write_community = setting(u"NewStripWriteCommunity");
    return values;
}

void CStripProperties::load() {
    REDUNDANCY_STRIP_SETTINGS read{};
    const HRESULT hr = server()->GetSettings(&read);
    if (FAILED(hr)) {
        clear(read);
        com::check(hr);
    }
    clear(settings);
    settings = read;
}

void CStripProperties::save() {
    com::check(server()->SetSettings(&settings));
}

HPROPSHEETPAGE CStripProperties::create_page(UINT) {
    return CSimplePage<CStripProperties, strip_general_page>::create(this);
}

} // namespace sparehold_console
