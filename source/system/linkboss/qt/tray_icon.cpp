/*
 * Puts the monitor's icon in the tray through QSystemTrayIcon and links it with the window both
 * ways. Calls from the window set the icon, tooltip and balloons; the icon's clicks go back as
 * posted WM_USER messages, which the window handles later from its queue. Clicks count only once
 * set_window has given a window.
 */
#include "tray_icon.h"

#include <QCursor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>

namespace linkboss {

namespace {

QString to_qt(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The program's icon at the sizes a tray asks for: a dish on a dark disc.
QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter paint(&pixmap);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setBrush(QColor(0x1F, 0x3A, 0x5F));
        paint.setPen(Qt::NoPen);
        paint.drawEllipse(0, 0, size, size);
        paint.setBrush(QColor(0xF2, 0xF2, 0xF2));
        // Measures are in eighths of the size: at 16, s is 2, the dish lies in a 12-pixel square
        // from 2, and the 2-pixel stem starts at 7, centred.
        const int s = size / 8;
        // Qt counts pie angles in sixteenths of a degree, so the dish runs from 30 to 210 degrees.
        paint.drawPie(s, s, 6 * s, 6 * s, 30 * 16, 180 * 16);
        paint.drawRect(4 * s - s / 2, 4 * s, s, 3 * s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

tray_icon::tray_icon(std::function<void()> quit)
    : m_icon(std::make_unique<QSystemTrayIcon>()), m_quit(std::move(quit)) {
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason why) {
                         if (!m_window)
                             return;
                         // Other reasons, a single click among them, post nothing.
                         if (why == QSystemTrayIcon::DoubleClick)
                             PostMessageW(m_window, WM_USER, tray_notify, mouse_double_click);
                         else if (why == QSystemTrayIcon::Context)
                             PostMessageW(m_window, WM_USER, tray_notify, mouse_right_down);
                     });
}

// Defined here because the header only declares QSystemTrayIcon, and unique_ptr needs the whole
// type to delete it.
tray_icon::~tray_icon() = default;

void tray_icon::set_window(HWND window) {
    m_window = window;
}

QSystemTrayIcon& tray_icon::icon() {
    return *m_icon;
}

void tray_icon::add(const std::u16string& tip) {
    m_icon->setIcon(program_icon());
    m_icon->setToolTip(to_qt(tip));
    m_icon->show();
}

void tray_icon::set_tip(const std::u16string& tip) {
    m_icon->setToolTip(to_qt(tip));
}

void tray_icon::show_balloon(const std::u16string& title, const std::u16string& text, DWORD flags,
                             UINT milliseconds) {
    // Only 3 makes a critical balloon; other flags show as information.
    const auto kind = flags == 3 ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information;
    m_icon->showMessage(to_qt(title), to_qt(text), kind, static_cast<int>(milliseconds));
}

void tray_icon::remove() {
    m_icon->hide();
}

POINT tray_icon::cursor() {
    const QPoint at = QCursor::pos();
    return {at.x(), at.y()};
}

void tray_icon::quit() {
    if (m_quit)
        m_quit();
}

} // namespace linkboss
