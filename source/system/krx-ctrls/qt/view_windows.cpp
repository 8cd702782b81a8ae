/*
 * Makes the list, tree and parameter windows out of Qt widgets and registers their makers with
 * set_window_makers. Each maker creates a message-only window as the HWND the host sees, binds a
 * widget to it and returns an object that owns both. The widget may also be deleted by its Qt
 * parent, so it is held through a QPointer, while the handle lives until the owning object goes. A
 * maker that cannot finish cleans up and returns null.
 */
#include "view_windows.h"

#include "list_view_widget.h"
#include "parameter_view_widget.h"
#include "tree_view_widget.h"
#include <krx-ctrls/qt/view_drag.h>

#include <krx-ctrls/view_windows.h>
#include <krx/qt/metrics.h>
#include <krx/qt/window.h>

#include <QPointer>

namespace krx_ctrls::qt {

namespace {

constexpr char16_t window_class[] = u"KRX-Ctrls view";

HWND make_handle() {
    // Runs once, on the first call, and the outcome is kept: after a failed registration, later
    // calls return null without trying again.
    static const bool registered = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = window_class;
        // Another copy of this code in the process (the module's, a test's) may have registered it first.
        return RegisterClassW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        return nullptr;
    // HWND_MESSAGE makes a window that is never shown and has no place on screen, so its size
    // stays zero. The visible geometry belongs to the widget.
    return CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Each view's widget has a fixed object name ("list-view", "tree-view", "parameter-view"), by which tests
// find it.
void place(QWidget* widget, HWND handle, const RECT& rect, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    krx::qt::bind_window(widget, handle);
    // RECT's right and bottom are exclusive: left 10 and right 110 give a width of 100.
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Explicitly hidden, so the widget does not appear along with its parent until something shows
    // it.
    widget->hide();
}

void box(HWND owner, const std::u16string& caption, const std::u16string& text) {
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONERROR);
}

template <class Base, class Widget>
class widget_window : public Base {
public:
    widget_window(HWND handle, Widget* widget) : m_handle(handle), m_widget(widget) {}
    ~widget_window() override {
        // The pointer is null if the Qt parent has already deleted the widget, and deleting null
        // does nothing. The widget goes before the handle it is bound to.
        delete m_widget.data();
        DestroyWindow(m_handle);
    }
    HWND handle() const override { return m_handle; }
    void move(const RECT& rect) override {
        if (m_widget)
            m_widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }

protected:
    HWND m_handle;
    QPointer<Widget> m_widget;
};

class qt_list_window final : public widget_window<list_window, list_view_widget> {
public:
    using widget_window::widget_window;
    list_model& rows() override { return m_rows; }
    // The base class constructor has set m_widget by the time this initializer runs, so the widget
    // passed in must not be null.
    list_model& m_rows = m_widget->items().rows();
};

class qt_tree_window final : public widget_window<tree_window, tree_view_widget> {
public:
    using widget_window::widget_window;
    tree_model& rows() override { return m_rows; }
    tree_model& m_rows = m_widget->items().rows();
};

std::unique_ptr<list_window> make_list(const list_window_request& request) {
    HWND handle = make_handle();
    if (!handle)
        return nullptr;
    auto* widget =
        new list_view_widget(request.container, *request.source, krx::qt::widget_of(request.parent));
    place(widget, handle, request.rect, "list-view");
    // The callbacks copy this pointer, not the request, so they don't depend on the request after
    // the maker returns. The events object itself must outlive the widget.
    list_window_events* events = request.events;
    auto& on = widget->events();
    on.focus = [events](bool got) { events->focus_changed(got); };
    on.content_size = [events](int width, int height) { events->content_size(width, height); };
    on.double_click = [events](IUnknown* object, QPoint) { events->item_double_click(object); };
    on.context_menu = [events](IUnknown* object, QPoint) { events->item_context_menu(object); };
    // The window drags the focused row's object itself; the list takes no drops.
    on.begin_drag = [widget](IUnknown* object, QPoint) { start_drag(widget, object); };
    // Set before the first fill, so that errors shown during it already reach the host.
    widget->items().on_error = [events](const std::u16string& caption, const std::u16string& text) {
        events->show_error(caption, text);
    };
    // The first fill waits in calls, which serve others: the parent (a frame closed meanwhile) may take the
    // widget with it, and the fill then stops.
    QPointer<list_view_widget> alive(widget);
    const HRESULT filled = widget->fill();
    if (FAILED(filled) || !alive) {
        // After a failed fill this deletes the widget; if the parent took it meanwhile, the
        // pointer is null and only the handle is left to destroy.
        delete alive.data();
        DestroyWindow(handle);
        return nullptr;
    }
    return std::make_unique<qt_list_window>(handle, widget);
}

std::unique_ptr<tree_window> make_tree(const tree_window_request& request) {
    HWND handle = make_handle();
    if (!handle)
        return nullptr;
    tree_view_widget* widget = nullptr;
    try {
        // If the constructor throws, new frees the memory itself and widget stays null, so the
        // handler has only the handle to destroy.
        widget = new tree_view_widget(request.root, *request.source, 2, krx::qt::widget_of(request.parent));
    } catch (HRESULT) {
        DestroyWindow(handle);
        return nullptr;
    }
    place(widget, handle, request.rect, "tree-view");
    // Attached only after construction, so an error shown while the tree is being built opens no
    // box and stays in the errors list. Unlike the list, which reports to its host, the tree shows
    // its own message box.
    widget->items().on_error = [handle](const std::u16string& caption, const std::u16string& text) {
        box(handle, caption, text);
    };
    return std::make_unique<qt_tree_window>(handle, widget);
}

class qt_parameter_window final : public widget_window<parameter_window, parameter_view_widget> {
public:
    using widget_window::widget_window;
    void repaint() override {
        // Calls can still come from the host after the Qt parent has deleted the widget; they then
        // do nothing.
        if (m_widget)
            m_widget->rows_changed();
    }
    void set_scroll_size(int width, int height) override {
        if (m_widget)
            m_widget->set_scroll_size(width, height);
    }
};

std::unique_ptr<parameter_window> make_parameters(const parameter_window_request& request) {
    HWND handle = make_handle();
    if (!handle)
        return nullptr;
    // The program's column widths are drawn at the application font's scale.
    request.rows->set_width_scale(krx::qt::layout_scale());
    auto* widget =
        new parameter_view_widget(*request.rows, *request.events, krx::qt::widget_of(request.parent));
    place(widget, handle, request.rect, "parameter-view");
    // There is no fill step here: the widget works on the caller's rows and events by reference,
    // so both must outlive it.
    return std::make_unique<qt_parameter_window>(handle, widget);
}

} // namespace

void install_view_windows() {
    // Has to run before the host asks for a view, since this call is what supplies the three
    // makers.
    set_window_makers(&make_list, &make_tree, &make_parameters);
}

} // namespace krx_ctrls::qt
