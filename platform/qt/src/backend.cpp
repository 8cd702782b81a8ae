// The Qt backend's window map and what its jobs share: texts in and out and the notifications' follow-up.
// Its jobs: boxes and text pop-ups (boxes.cpp), popup menus (menus.cpp), dialogs drawn from their templates
// and their controls' messages (dialogs.cpp, controls.h), the report list (report_list.cpp), the
// property-sheet host and the file choosers (sheet_host.cpp).
#include "backend_private.h"

namespace krx::qt::detail {

// A control text as shown without mnemonics: "&" marks the next character, "&&" is one ampersand.
QString without_mnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size())
            break;
        shown += text[i];
    }
    return shown;
}

// A label's text: its buddy takes the mnemonic, a label without one draws the text without the marks, one
// with the literal flag (never given a buddy) draws every ampersand. The text as given stays the window's.
void set_label_text(QLabel* label, const QString& text) {
    label->setProperty("krx_text", text);
    const bool literal = label->property("krx_no_prefix").toBool();
    label->setText(literal || label->buddy() ? text : without_mnemonics(text));
}

std::map<HWND, QWidget*>& widgets() {
    static std::map<HWND, QWidget*> map;
    return map;
}

QString qs(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies text out as WM_GETTEXT does: at most room - 1 characters and the terminator; the count copied.
LRESULT copy_out(const QString& text, WCHAR* out, std::size_t room) {
    if (!out || room == 0)
        return 0;
    std::size_t n = std::min(static_cast<std::size_t>(text.size()), room - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// The open sheets' refresh of their buttons, run after every notification a control sent.
std::vector<const std::function<void()>*>& sheet_refreshers() {
    static std::vector<const std::function<void()>*> list;
    return list;
}

void after_notification() {
    for (const auto* refresh : std::vector(sheet_refreshers()))
        (*refresh)();
}

// A text pop-up stays until the user acts again: edits a field, presses a button, or another pop-up comes.
void close_help_popups() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("help_popup"))
            top->close();
}

void send_command(QWidget* control, WORD code) {
    close_help_popups();
    HWND window = krx::qt::window_of(control);
    HWND dialog = window ? GetParent(window) : nullptr;
    if (!dialog)
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window)), code),
                 reinterpret_cast<LPARAM>(window));
    after_notification();
}

} // namespace krx::qt::detail

namespace krx::qt {

using detail::widgets;
using detail::window_property;

QWidget* widget_of(HWND window) {
    auto it = widgets().find(window);
    return it == widgets().end() ? nullptr : it->second;
}

HWND window_of(const QWidget* widget) {
    if (!widget)
        return nullptr;
    QVariant v = widget->property(window_property);
    return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

void bind_window(QWidget* w, HWND window) {
    widgets()[window] = w;
    w->setProperty(window_property, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
    // A widget that goes with its Qt parent (an owned dialog with its owner) leaves no stale entry.
    QObject::connect(w, &QObject::destroyed, [window, w] {
        auto it = widgets().find(window);
        if (it != widgets().end() && it->second == w)
            widgets().erase(it);
    });
}

} // namespace krx::qt

namespace krx::qt::detail {

std::unique_ptr<krx::ui::backend> make_backend() {
    return std::make_unique<qt_backend>();
}

} // namespace krx::qt::detail
