#include "frame_parts.h"

namespace tarnview {

bool same_object(IUnknown* a, IUnknown* b) {
    return com_ptr<IUnknown>(a).is_same_object(b);
}

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The text of an error, as an error box or the pane shows it: its description, else the system's text.
std::u16string error_text_of(HRESULT hr, std::size_t limit) {
    std::u16string text;
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description)
            text = description;
        SysFreeString(description);
    }
    if (text.empty()) {
        WCHAR buffer[1024] = {};
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(hr), 0, buffer, 1024, nullptr);
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
            text.pop_back();
        if (text.empty()) {
            char code[32];
            std::snprintf(code, sizeof code, "Error 0x%08X", static_cast<unsigned>(hr));
            text = krx::platform::to_utf16(code);
        }
    }
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

void error_box(HWND owner, HRESULT hr, const char16_t* caption) {
    MessageBoxW(owner, error_text_of(hr, 1024).c_str(), caption, MB_OK | MB_ICONERROR);
}

// Popup menus go where the screen is: a point on no screen gets its x moved onto the nearest one.
QPoint on_screen(QPoint at) {
    if (QGuiApplication::screenAt(at))
        return at;
    QScreen* nearest = QGuiApplication::primaryScreen();
    if (!nearest)
        return at;
    const QRect area = nearest->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), area.right()));
    return at;
}

UINT track(HMENU menu, QPoint at, HWND owner) {
    at = on_screen(at);
    return static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x(), at.y(), 0, owner, nullptr));
}

} // namespace tarnview
