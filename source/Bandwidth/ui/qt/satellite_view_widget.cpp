#include "satellite_view_widget.h"

#include <krx/qt/drawn_items.h>
#include <win/debug.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace bandwidth_console::view {

namespace {

std::optional<button> button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return button::left;
    case Qt::RightButton:
        return button::right;
    case Qt::MiddleButton:
        return button::middle;
    default:
        return std::nullopt;
    }
}

// The wheel's key-state flags as the view knows them: shift 0x0004, control 0x0008, the buttons held.
unsigned keys_of(const QWheelEvent& event) {
    unsigned keys = 0;
    if (event.modifiers() & Qt::ShiftModifier)
        keys |= 0x0004;
    if (event.modifiers() & Qt::ControlModifier)
        keys |= key_control;
    if (event.buttons() & Qt::LeftButton)
        keys |= 0x0001;
    if (event.buttons() & Qt::RightButton)
        keys |= 0x0002;
    if (event.buttons() & Qt::MiddleButton)
        keys |= 0x0010;
    return keys;
}

// The items the view draws, each its rectangle in the widget: transponders by name, their pools ("Ku 1
// pool 1") and slots ("Ku 1 pool 1 slot 1") in frequency order, carriers ("carrier 1") likewise.
std::vector<krx::qt::drawn_item> drawn(const model& m) {
    std::vector<krx::qt::drawn_item> out;
    const satellite_item* satellite = m.satellite();
    if (!satellite)
        return out;
    auto rect_of = [&m](const box& b) {
        const double left = std::clamp(m.to_pixel(b.x), -1e6, 1e6);
        const double right = std::clamp(m.to_pixel(b.x + b.width), -1e6, 1e6);
        return QRectF(left, b.y, right - left, b.height).toAlignedRect();
    };
    for (const transponder_item* t : satellite->transponders) {
        const QString name = QString::fromStdU16String(t->name);
        out.push_back({name, rect_of(t->bounds), QAccessible::ListItem});
        for (std::size_t p = 0; p < t->pools.size(); ++p) {
            const QString pool = name + QStringLiteral(" pool %1").arg(p + 1);
            out.push_back({pool, rect_of(t->pools[p]->bounds), QAccessible::ListItem});
            const auto& held = t->pools[p]->slot_items;
            for (std::size_t s = 0; s < held.size(); ++s)
                out.push_back({pool + QStringLiteral(" slot %1").arg(s + 1), rect_of(held[s]->bounds),
                               QAccessible::ListItem});
        }
    }
    for (std::size_t c = 0; c < satellite->carriers.size(); ++c)
        out.push_back({QStringLiteral("carrier %1").arg(c + 1), rect_of(satellite->carriers[c]->bounds),
                       QAccessible::ListItem});
    return out;
}

} // namespace

satellite_view_widget::satellite_view_widget(model& m, QWidget* parent, random_source random)
    : QWidget(parent), m_(m), random_(std::move(random)), tip_(new info_tip(this)) {
    setObjectName(QStringLiteral("satellite_view"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    krx::qt::tell_drawn_items(this, QAccessible::List, [this] { return drawn(m_); });
    restart_repaint();
}

void satellite_view_widget::restart_repaint() {
    budget_ = full_budget;
    repaint_.start(repaint_ms, this);
}

void satellite_view_widget::resizeEvent(QResizeEvent*) {
    m_.resize(width(), height(), label_height(font()));
    buffer_ = QImage(size(), QImage::Format_RGB32);
    buffer_.fill(Qt::black);
}

void satellite_view_widget::paintEvent(QPaintEvent* event) {
    if (buffer_.isNull())
        return;
    {
        QPainter back(&buffer_);
        paint(back, m_, event->rect(), random_);
    }
    QPainter window(this);
    window.drawImage(event->rect(), buffer_, event->rect());
}

void satellite_view_widget::timerEvent(QTimerEvent* event) {
    if (event->timerId() == repaint_.timerId()) {
        if (budget_ > 0) {
            --budget_;
            update();
        } else {
            repaint_.stop();
        }
    } else if (event->timerId() == hover_.timerId()) {
        hover_.stop();
        show_hover_tip();
    } else {
        QWidget::timerEvent(event);
    }
}

void satellite_view_widget::show_hover_tip() {
    if (!m_.hover_elapsed())
        return;
    const hit& h = m_.hover();
    const std::optional<tip_text> text = model::tip_for(h, name_allocator);
    if (!text || !h.deepest) {
        tip_->hide_tip();
        return;
    }
    const box& b = h.deepest->bounds;
    const QPoint top_left =
        mapToGlobal(QPoint(static_cast<int>(std::clamp(m_.to_pixel(b.x), -1e6, 1e6)), static_cast<int>(b.y)));
    const QPoint bottom_right =
        mapToGlobal(QPoint(static_cast<int>(std::clamp(m_.to_pixel(b.x + b.width), -1e6, 1e6)),
                           static_cast<int>(b.y + b.height)));
    const QPoint cursor =
        mapToGlobal(QPoint(static_cast<int>(std::clamp(m_.to_pixel(m_.anchor().x), -1e6, 1e6)),
                           static_cast<int>(m_.anchor().y)));
    tip_->show_tip(cursor, QRect(top_left, bottom_right), *text);
}

void satellite_view_widget::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (const auto b = button_of(event->button()))
        m_.press(*b, event->position().x(), event->position().y());
}

void satellite_view_widget::mouseReleaseEvent(QMouseEvent* event) {
    const auto b = button_of(event->button());
    if (!b)
        return;
    const std::optional<hit> h = m_.release(*b, event->position().x(), event->position().y());
    if (*b == button::middle) {
        restart_repaint();
        update();
    }
    if (h && on_context_menu)
        on_context_menu(*h, event->globalPosition().toPoint());
}

void satellite_view_widget::mouseDoubleClickEvent(QMouseEvent* event) {
    setFocus();
    if (const auto b = button_of(event->button())) {
        m_.double_click(*b, event->position().x(), event->position().y());
        update();
    }
}

void satellite_view_widget::mouseMoveEvent(QMouseEvent* event) {
    const int mode = m_.drag_mode();
    switch (m_.move(event->position().x(), event->position().y())) {
    case hover_action::set_timer:
        hover_.start(hover_ms, this);
        break;
    case hover_action::hide:
        hover_.stop();
        tip_->hide_tip();
        break;
    case hover_action::none:
        break;
    }
    if (mode == 3) {
        restart_repaint();
        update();
    }
}

void satellite_view_widget::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    if (m_.wheel(event->angleDelta().y(), keys_of(*event), at.x()) == wheel_result::rotation_text)
        OutputDebugStringW(u"external_transform doesn't support rotation\n");
    restart_repaint();
    update();
    event->accept();
}

void satellite_view_widget::leaveEvent(QEvent*) {
    hover_.stop();
    tip_->hide_tip();
}

} // namespace bandwidth_console::view
