#include <panekit/exchange.h>

#include <foundation/io/text/write_range.h>
#include <win/htmlhelp.h>

namespace panekit {

void rich_dialog_error::describe(WCHAR* buffer, std::size_t size) const {
    if (inner) {
        inner->describe(buffer, size);
        return;
    }
    io::text::write_range out(buffer, size);
    constexpr std::u16string_view text = u"unknown error occured";
    out.write(text.data(), text.size());
}

void rich_dialog_error::prepare(const dialog_fields&) const {}

std::uint8_t option_adapter<device_type>::value(int index) {
    if (index < 0 || index >= count())
        throw generic_error(u"Invalid option selected.");
    return static_cast<std::uint8_t>(rows[static_cast<std::size_t>(index)].value);
}

namespace {

void show_popup(const dialog_fields& dialog, const WCHAR* text, POINT at) {
    HH_POPUP popup{};
    popup.cbStruct = static_cast<int>(sizeof popup);
    popup.hinst = nullptr;
    popup.idString = 0;
    popup.pszText = text;
    popup.pt = at;
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    popup.pszFont = nullptr;
    HtmlHelpW(dialog.window, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

} // namespace

void show_field_error(const dialog_fields& dialog, const error& e) {
    WCHAR text[message_size] = {};
    try {
        e.describe(text, message_size);
    } catch (...) {
        // A checked describe that ran out of room leaves what fitted; the buffer stays terminated.
        text[message_size - 1] = 0;
    }
    if (const auto* rich = dynamic_cast<const rich_dialog_error*>(&e)) {
        rich->prepare(dialog);
        show_popup(dialog, text, rich->popup_point(dialog));
        return;
    }
    HWND field = GetDlgItem(dialog.window, dialog.current_field);
    SetFocus(field);
    RECT r{};
    GetWindowRect(field, &r);
    show_popup(dialog, text, POINT{(r.left + r.right) / 2, r.bottom + 4});
}

} // namespace panekit
