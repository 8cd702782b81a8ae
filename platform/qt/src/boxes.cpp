/*
 * Shows message boxes and help texts for the backend. message_box turns the Win32 flag word into a
 * modal QMessageBox, blocks until it closes and answers with the Win32 id of the button pressed.
 * html_help serves only the text pop-up command: it returns at once, and its label stays until
 * close_help_popups closes it.
 */
#include "backend_private.h"

namespace krx::qt::detail {

int qt_backend::message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
    QMessageBox box(parent_for(owner));
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    // The flag word packs two choices: the icon in bits 4 to 7 and the button set in the low four.
    // MB_YESNO | MB_ICONWARNING is 0x34, so 0x30 picks the icon here and 4 the Yes and No buttons
    // below.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    static constexpr std::pair<int, QMessageBox::StandardButton> names[] = {
        {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel}, {IDABORT, QMessageBox::Abort},
        {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
        {IDNO, QMessageBox::No}};
    std::vector<int> ids;
    switch (type & 0xF) {
    case MB_OKCANCEL:
        ids = {IDOK, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        ids = {IDABORT, IDRETRY, IDIGNORE};
        break;
    case MB_YESNOCANCEL:
        ids = {IDYES, IDNO, IDCANCEL};
        break;
    case MB_YESNO:
        ids = {IDYES, IDNO};
        break;
    case MB_RETRYCANCEL:
        ids = {IDRETRY, IDCANCEL};
        break;
    default:
        ids = {IDOK};
        break;
    }
    // Qt reports the pressed button as an object, so each is kept with its Win32 id for the way
    // back.
    std::map<QAbstractButton*, int> chosen;
    for (int id : ids)
        for (const auto& [known, standard] : names)
            if (known == id) {
                QAbstractButton* button = box.addButton(standard);
                button->setObjectName(QString::number(id));
                chosen[button] = id;
            }
    box.setDefaultButton(static_cast<QPushButton*>(chosen.begin()->first));
    box.exec();
    auto it = chosen.find(box.clickedButton());
    if (it != chosen.end())
        return it->second;
    // Closed without a button: the box's Cancel (or its only button).
    return std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end() ? IDCANCEL
           : ids.size() == 1                                        ? ids.front()
                                                                    : 0;
}

HWND qt_backend::html_help(HWND caller, const WCHAR*, UINT command, DWORD_PTR data) {
    if (command != HH_DISPLAY_TEXT_POPUP || !data)
        return nullptr;
    const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
    close_help_popups();
    auto* label = new QLabel(qs(popup->pszText), parent_for(caller), Qt::ToolTip);
    // close_help_popups looks for this name among the top-level widgets; Qt::ToolTip makes the
    // label one of them even when it has a parent.
    label->setObjectName(QStringLiteral("help_popup"));
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setMargin(6);
    label->setWordWrap(true);
    label->setMaximumWidth(360);
    label->adjustSize();
    // Centred 4 pixels under the control that asked, else (a dialog or a page asked) centred at the
    // point given, which is where a dialog's field errors put it: under the field.
    QPoint at(popup->pt.x - label->width() / 2, popup->pt.y);
    if (QWidget* control = krx::qt::widget_of(caller); control && GetDlgCtrlID(caller) != 0) {
        QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
        // QRect::bottom() is the last row inside, hence the extra 1. A control at 100, 200 sized
        // 80 by 20 has its centre at x 139 and its bottom at 219, so a label 120 wide goes to 79,
        // 224.
        at = QPoint(r.center().x() - label->width() / 2, r.bottom() + 1 + 4);
    }
    label->move(at);
    label->show();
    return nullptr;
}

} // namespace krx::qt::detail
