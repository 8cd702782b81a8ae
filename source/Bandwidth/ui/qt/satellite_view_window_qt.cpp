#include "satellite_view_window_qt.h"

#include "satellite_view_widget.h"

#include <krx/qt/window.h>

#include <QFocusEvent>
#include <QPointer>

namespace bandwidth_console::qt {

namespace {

// The widget telling the view object of its focus and its context menu.
class bound_view_widget final : public view::satellite_view_widget {
public:
    bound_view_widget(const satellite_view_request& request, QWidget* parent)
        : satellite_view_widget(*request.model, parent), m_events(*request.events) {
        name_allocator = request.name_allocator;
        on_context_menu = [this](const view::hit& under, QPoint screen) {
            m_events.context_menu(under, POINT{screen.x(), screen.y()});
        };
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        satellite_view_widget::focusInEvent(e);
        m_events.focus_changed(true);
    }
    void focusOutEvent(QFocusEvent* e) override {
        satellite_view_widget::focusOutEvent(e);
        m_events.focus_changed(false);
    }

private:
    satellite_view_events& m_events;
};

class qt_satellite_view_window final : public satellite_view_window {
public:
    explicit qt_satellite_view_window(bound_view_widget* widget) : m_widget(widget) {}
    ~qt_satellite_view_window() override { delete m_widget.data(); }

    void restart_repaint() override {
        if (m_widget) {
            m_widget->restart_repaint();
            m_widget->update();
        }
    }

private:
    QPointer<bound_view_widget> m_widget;
};

} // namespace

std::unique_ptr<satellite_view_window> make_satellite_view_window(const satellite_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* widget = new bound_view_widget(request, parent);
    krx::qt::bind_window(widget, request.handle);
    const RECT& r = request.rect;
    widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    widget->hide();
    return std::make_unique<qt_satellite_view_window>(widget);
}

} // namespace bandwidth_console::qt
