/*
 * Shows a tip window with a tab toward an object and fades it in by painting with rising opacity.
 * show_tip measures the texts, has place_tip lay them out, sizes the window and then calls shape,
 * which builds the outline and the mask from layout_. The timer then drives tick, which raises
 * alpha_ and asks for a repaint. paintEvent works from the stored layout, outline and texts, so
 * shape must run again after any change of layout_.
 */
#include "info_tip.h"

#include <krx/qt/drawn_items.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QScreen>
#include <QTimerEvent>

namespace bandwidth_console::view {

namespace {

// Shared by measuring and drawing, so that the measured size matches what is painted. TextDontClip
// lets the text be drawn into an empty rectangle.
constexpr int text_flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextDontClip;

QFont tip_font(const char* family, double points) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

// The empty rectangle sets no limit: without a word-wrap flag, lines break only at line breaks in
// the text.
QSizeF measured(const QFont& font, const QString& text) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 0, 0), text_flags, text).size();
}

QString qstring(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

info_tip::info_tip(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      title_font_(tip_font("Tahoma", 12)), body_font_(tip_font("Arial", 10)) {
    setObjectName(QStringLiteral("info_tip"));
    // Showing the tip must not take activation away from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The fade is painted: not every platform sets a window's opacity.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    // The title and the body, told as the tip's items.
    krx::qt::tell_drawn_items(this, QAccessible::ToolTip, [this] {
        std::vector<krx::qt::drawn_item> out;
        if (!title_.isEmpty())
            out.push_back({title_,
                           QRectF(QPointF(layout_.title_x, layout_.title_y), measured(title_font_, title_))
                               .toAlignedRect(),
                           QAccessible::StaticText});
        if (!body_.isEmpty())
            out.push_back(
                {body_,
                 QRectF(QPointF(layout_.body_x, layout_.body_y), measured(body_font_, body_)).toAlignedRect(),
                 QAccessible::StaticText});
        return out;
    });
}

void info_tip::show_tip(QPoint cursor, QRect object, const tip_text& text) {
    title_ = qstring(text.title);
    body_ = qstring(text.body);
    const QSizeF title = measured(title_font_, title_);
    const QSizeF body = measured(body_font_, body_);
    // screenAt gives null for a point on no screen; the primary screen is used then, and without
    // any screen a square of 65536 pixels.
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // Right and bottom are passed as exclusive edges, computed from the width because
    // QRect::right() is one less: left 100 and width 50 give 150, not 149.
    layout_ = place_tip(
        {title.width(), title.height(), body.width(), body.height()},
        {object.left(), object.top(), object.left() + object.width(), object.top() + object.height()},
        {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
    const screen_rect& w = layout_.window;
    setGeometry(w.left, w.top, w.right - w.left, w.bottom - w.top);
    shape();
    // Showing the tip again while it fades starts over, as starting a running QBasicTimer restarts
    // it.
    alpha_ = fade_start;
    show();
    update();
    fade_.start(fade_interval_ms, this);
}

void info_tip::hide_tip() {
    fade_.stop();
    hide();
}

// From 31 in steps of 16, the 14th tick reaches 255 and stops the timer, about 140 ms after the
// start. The cap keeps the opacity within 1.
void info_tip::tick() {
    alpha_ = std::min(alpha_ + fade_step, 255);
    update();
    if (alpha_ > 254)
        fade_.stop();
}

void info_tip::timerEvent(QTimerEvent* event) {
    if (event->timerId() == fade_.timerId())
        tick();
    else
        QWidget::timerEvent(event);
}

// The body with its corners away from the object rounded (16 pixels across), the tab toward the object at
// the aligned edge with its outer corners rounded by the tab's height; the two meet in a concave arc.
void info_tip::shape() {
    // All coordinates here are the window's own, starting at 0, not the screen's.
    const double w = layout_.window.right - layout_.window.left;
    const double h = layout_.window.bottom - layout_.window.top;
    const double d = layout_.tab_width;
    const double t = layout_.tab_height;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (layout_.whole_width_tab) {
        path.addRoundedRect(QRectF(0, 0, w, h), t / 2, t / 2);
    } else {
        // Example with h 100, t 20 and the tip above the object: the body runs from 0 to 80 and
        // the tab from 70 to 100. The overlap of t / 2 hides the tab's inner rounded corners in
        // the body. The joint, 72 to 80, squares the body's corner at the aligned edge.
        const double tab_x = layout_.right_aligned ? w - d : 0;
        const QRectF body = layout_.above ? QRectF(0, 0, w, h - t) : QRectF(0, t, w, h - t);
        const QRectF tab =
            layout_.above ? QRectF(tab_x, h - t - t / 2, d, t + t / 2) : QRectF(tab_x, 0, d, t + t / 2);
        QPainterPath body_path;
        body_path.addRoundedRect(body, 8, 8);
        QPainterPath tab_path;
        tab_path.addRoundedRect(tab, t / 2, t / 2);
        // The corner where the tab meets the body stays square.
        QPainterPath joint;
        const double jx = layout_.right_aligned ? w - d : 0;
        joint.addRect(layout_.above ? QRectF(jx, h - t - 8, d, 8) : QRectF(jx, t, d, 8));
        path = body_path.united(tab_path).united(joint);
    }
    outline_ = path;
    // The mask has whole-pixel edges and also keeps mouse input outside the outline from reaching
    // the tip.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void info_tip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(alpha_ / 255.0);
    const QColor hl = palette().color(QPalette::Highlight);
    // Integer division keeps each channel in range: the bottom colour lies between 192 and 255,
    // the top one between 240 and 255, whatever the highlight.
    const QColor start(192 + hl.red() / 4, 192 + hl.green() / 4, 192 + hl.blue() / 4);
    const QColor end(240 + hl.red() / 16, 240 + hl.green() / 16, 240 + hl.blue() / 16);
    QLinearGradient gradient(QPointF(0, height()), QPointF(0, 0));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillPath(outline_, gradient);
    // The pen is centred on the outline, so its outer half falls outside the mask.
    painter.setPen(QPen(Qt::black, 2.0));
    painter.drawPath(outline_);
    painter.setFont(title_font_);
    painter.drawText(QRectF(layout_.title_x, layout_.title_y, 0, 0), text_flags, title_);
    painter.setFont(body_font_);
    painter.drawText(QRectF(layout_.body_x, layout_.body_y, 0, 0), text_flags, body_);
}

} // namespace bandwidth_console::view
