#include <tuneboard/number.h>
#include <tuneboard/ui/dialog_page.h>

#include <krx/ui/dialog.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/text.h>

#include <stdexcept>

namespace tuneboard::ui {
namespace {

std::u16string narrow_to_wide(std::string_view text) {
    return krx::platform::from_ansi(text);
}

} // namespace

std::string dialog_base::text(int id) const {
    HWND control = GetDlgItem(m_window, id);
    int length = GetWindowTextLengthW(control);
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    int copied = GetWindowTextW(control, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return krx::platform::to_ansi(buffer);
}

void dialog_base::set_text(int id, std::string_view text) {
    std::u16string w = narrow_to_wide(text);
    SetDlgItemTextW(m_window, id, w.c_str());
}

bool dialog_base::checked(int id) const {
    return IsDlgButtonChecked(m_window, id) == BST_CHECKED;
}

void dialog_base::set_check(int id, bool on) {
    CheckDlgButton(m_window, id, on ? BST_CHECKED : BST_UNCHECKED);
}

ipv4 dialog_base::address(int id) const {
    DWORD value = 0;
    SendDlgItemMessageW(m_window, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    return {FIRST_IPADDRESS(value), SECOND_IPADDRESS(value), THIRD_IPADDRESS(value), FOURTH_IPADDRESS(value)};
}

void dialog_base::set_address(int id, const ipv4& value) {
    SendDlgItemMessageW(m_window, id, IPM_SETADDRESS, 0,
                        static_cast<LPARAM>(MAKEIPADDRESS(value[0], value[1], value[2], value[3])));
}

void dialog_base::enable(int id, bool on) {
    EnableWindow(GetDlgItem(m_window, id), on ? TRUE : FALSE);
}

void dialog_base::show(int id, bool on) {
    ShowWindow(GetDlgItem(m_window, id), on ? SW_SHOW : SW_HIDE);
}

bool dialog_base::enabled(int id) const {
    return IsWindowEnabled(GetDlgItem(m_window, id)) != FALSE;
}

void dialog_base::clear_items(int id) {
    SendDlgItemMessageW(m_window, id, CB_RESETCONTENT, 0, 0);
}

void dialog_base::add_item(int id, std::string_view text, LPARAM data) {
    std::u16string w = narrow_to_wide(text);
    LRESULT at = SendDlgItemMessageW(m_window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    if (at >= 0)
        SendDlgItemMessageW(m_window, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

int dialog_base::selection(int id) const {
    return static_cast<int>(SendDlgItemMessageW(m_window, id, CB_GETCURSEL, 0, 0));
}

void dialog_base::select(int id, int index) {
    SendDlgItemMessageW(m_window, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

LPARAM dialog_base::item_data(int id, int index) const {
    return SendDlgItemMessageW(m_window, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

std::string dialog_base::read_text(int id) {
    set_field(id);
    return text(id);
}

bool dialog_base::read_check(int id) {
    set_field(id);
    return checked(id);
}

ipv4 dialog_base::read_address(int id) {
    set_field(id);
    return address(id);
}

std::uint32_t dialog_base::read_duration(int id, const decimal& scale) {
    std::string value = read_text(id);
    const char* cursor = value.c_str();
    decimal number = read_decimal(cursor);
    decimal unit = read_unit(cursor, time_units);
    decimal seconds = with_editor_errors([&] { return number * unit; });
    return scaled_to_unsigned(seconds, scale, UINT32_MAX);
}

std::uint32_t dialog_base::read_number(int id, std::uint32_t max) {
    std::string value = read_text(id);
    const char* cursor = value.c_str();
    return read_unsigned(cursor, max);
}

std::size_t dialog_base::read_radio(std::span<const int> ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        set_field(ids[i]);
        if (checked(ids[i]))
            return i;
    }
    throw generic_error("You must select one of the options.");
}

void dialog_base::popup(int id, const std::string& text) const {
    RECT place{};
    GetWindowRect(GetDlgItem(m_window, id), &place);
    std::u16string w = narrow_to_wide(text);
    HH_POPUP shown{};
    shown.cbStruct = sizeof shown;
    shown.hinst = nullptr;
    shown.idString = 0;
    shown.pszText = w.c_str();
    shown.pt = POINT{(place.left + place.right) / 2, place.bottom + 4};
    shown.clrForeground = static_cast<COLORREF>(-1);
    shown.clrBackground = static_cast<COLORREF>(-1);
    shown.rcMargins = RECT{-1, -1, -1, -1};
    shown.pszFont = nullptr;
    HtmlHelpW(m_window, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&shown));
}

void dialog_base::refuse(const error& e) {
    char text[message_size] = {};
    e.describe(text, message_size);
    SetFocus(GetDlgItem(m_window, m_field));
    popup(m_field, text);
}

dialog_page::dialog_page(page_site& site, const krx::ui::dialog_template& layout,
                         std::vector<warning_marker> markers)
    : m_site(&site), m_layout(&layout), m_markers(std::move(markers)), m_warnings(m_markers.size()) {}

HWND dialog_page::create(HWND parent, const RECT&) {
    m_window = krx::ui::create_dialog(nullptr, *m_layout, parent, procedure, reinterpret_cast<LPARAM>(this));
    return m_window;
}

bool dialog_page::apply() {
    try {
        read_back();
    } catch (const error& e) {
        refuse(e);
        return false;
    }
    if (takes_part_in_warnings()) {
        m_site->refresh_warnings();
        warnings_refreshed();
    }
    return true;
}

void dialog_page::fill() {
    m_filling = true;
    try {
        load();
    } catch (...) {
        m_filling = false;
        throw;
    }
    m_filling = false;
}

void dialog_page::show_markers() {
    for (std::size_t i = 0; i < m_markers.size(); ++i)
        show(m_markers[i].icon, !m_warnings[i].empty());
}

INT_PTR CALLBACK dialog_page::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<dialog_page*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<dialog_page*>(lParam)->m_window = dialog;
        reinterpret_cast<dialog_page*>(lParam)->initialise();
        return TRUE;
    case WM_HELP:
        return TRUE;
    case WM_COMMAND: {
        if (!self || self->m_filling)
            return FALSE;
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        // A click on a warning icon pops its text up under its field.
        for (std::size_t i = 0; i < self->m_markers.size(); ++i) {
            if (self->m_markers[i].icon == id) {
                if (code == BN_CLICKED && !self->m_warnings[i].empty())
                    self->popup(self->m_markers[i].field, self->m_warnings[i]);
                return TRUE;
            }
        }
        return self->command(id, code) ? TRUE : FALSE;
    }
    case WM_NOTIFY:
        if (!self || self->m_filling)
            return FALSE;
        return self->notify(reinterpret_cast<NMHDR*>(lParam)) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

const field_kind<dialog_page> image_fields::flag{
    [](dialog_page& page, const image_field& row) {
        page.set_check(row.id, page.working().flag(row.at, static_cast<unsigned>(row.param)));
    },
    [](dialog_page& page, const image_field& row) {
        page.working().set_flag(row.at, static_cast<unsigned>(row.param), page.read_check(row.id));
    }};

const field_kind<dialog_page> image_fields::address{
    [](dialog_page& page, const image_field& row) {
        page.set_address(row.id, page.working().address(row.at));
    },
    [](dialog_page& page, const image_field& row) {
        page.working().set_address(row.at, page.read_address(row.id));
    }};

const field_kind<dialog_page> image_fields::text{
    [](dialog_page& page, const image_field& row) {
        page.set_text(row.id, page.working().text(row.at, row.param));
    },
    [](dialog_page& page, const image_field& row) {
        page.working().set_text(row.at, row.param, page.read_text(row.id));
    }};

const field_kind<dialog_page> image_fields::u8{
    [](dialog_page& page, const image_field& row) {
        page.set_text(row.id, std::to_string(page.working().u8(row.at)));
    },
    [](dialog_page& page, const image_field& row) {
        page.working().set_u8(row.at, static_cast<std::uint8_t>(page.read_number(row.id, 255)));
    }};

bool entry_dialog::run(HWND owner) {
    return krx::ui::dialog_box(nullptr, *m_layout, owner, procedure, reinterpret_cast<LPARAM>(this)) == IDOK;
}

INT_PTR CALLBACK entry_dialog::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<entry_dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self = reinterpret_cast<entry_dialog*>(lParam);
        self->m_window = dialog;
        self->load();
        return TRUE;
    case WM_HELP:
        return TRUE;
    case WM_COMMAND: {
        if (!self)
            return FALSE;
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) {
            try {
                self->read_back();
            } catch (const error& e) {
                self->refuse(e);
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL && code == BN_CLICKED) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return self->command(id, code) ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

} // namespace tuneboard::ui
