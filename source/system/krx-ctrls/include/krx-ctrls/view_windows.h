// The views' windows: a view asks here for the window its IView::Create makes, and the toolkit part
// (qt/view_windows.h) installs the makers. Without a maker a view makes no window (Create answers
// E_UNEXPECTED). A window is a handle of this process; the widget drawing it is a child of its parent's
// widget when the parent has one, and is bound to the handle (krx::qt::widget_of finds it).
#pragma once

#include <krx-ctrls/list_model.h>
#include <krx-ctrls/parameter_model.h>
#include <krx-ctrls/tree_model.h>

#include <win/winuser.h>

#include <memory>

namespace krx_ctrls {

class view_window {
public:
    virtual ~view_window() = default;
    virtual HWND handle() const = 0;
    virtual void move(const RECT& rect) = 0;
};

// What the list's window tells its view.
class list_window_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    virtual void content_size(int width, int height) = 0;
    virtual void item_double_click(IUnknown* object) = 0;
    virtual void item_context_menu(IUnknown* object) = 0;
    // A failure the rows met outside a user's command.
    virtual void show_error(const std::u16string& caption, const std::u16string& text) = 0;

protected:
    ~list_window_events() = default;
};

class list_window : public view_window {
public:
    virtual list_model& rows() = 0;
};

struct list_window_request {
    IUnknown* container;
    instance_ui_source* source;
    HWND parent;
    RECT rect;
    list_window_events* events;
};

class tree_window : public view_window {
public:
    virtual tree_model& rows() = 0;
};

struct tree_window_request {
    IUnknown* root;
    instance_ui_source* source;
    HWND parent;
    RECT rect;
};

// What the parameter view's window tells its view, and asks of it.
class parameter_window_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    // The edit of the selected row committed with a text, or by an option (-1: none highlighted).
    virtual void commit_text(const std::u16string& text) = 0;
    virtual void commit_option(LONG highlighted) = 0;

protected:
    ~parameter_window_events() = default;
};

class parameter_window : public view_window {
public:
    // The rows changed: paint them again; the scroll area's size.
    virtual void repaint() = 0;
    virtual void set_scroll_size(int width, int height) = 0;
};

struct parameter_window_request {
    parameter_model* rows;
    HWND parent;
    RECT rect;
    parameter_window_events* events;
};

// A maker answers null when the window cannot be made (for the list: when its rows cannot be filled).
using list_window_maker = std::unique_ptr<list_window> (*)(const list_window_request&);
using tree_window_maker = std::unique_ptr<tree_window> (*)(const tree_window_request&);
using parameter_window_maker = std::unique_ptr<parameter_window> (*)(const parameter_window_request&);

void set_window_makers(list_window_maker list, tree_window_maker tree,
                       parameter_window_maker parameters = nullptr);
list_window_maker installed_list_window_maker();
tree_window_maker installed_tree_window_maker();
parameter_window_maker installed_parameter_window_maker();

} // namespace krx_ctrls
