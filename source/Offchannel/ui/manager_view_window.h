// The out-of-band manager view's list: an item view over the view's rows (manager_rows). The view asks
// here for it; the toolkit part (qt/) makes it, its maker installed before the plug-in's tables are read.
// Without a maker the view makes no window (Create answers E_UNEXPECTED).
#pragma once

#include "manager_rows.h"

#include <win/winuser.h>

#include <memory>

namespace offchannel_console {

// What the list tells its view.
class manager_view_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    // The right button released over the list: the row under the pointer (-1 outside the rows), the
    // point on the screen.
    virtual void context_menu(int row, POINT at) = 0;

protected:
    ~manager_view_events() = default;
};

class manager_view_window {
public:
    virtual ~manager_view_window() = default;
    virtual void move(const RECT& rect) = 0;
    // In the program's pixels (a toolkit may draw them scaled to its font).
    virtual int column_width(int column) const = 0;
    virtual void set_column_width(int column, int width) = 0;
    virtual void focus() = 0;
};

struct manager_view_request {
    HWND handle; // the view's window, which the list names as the window it draws
    HWND parent;
    RECT rect;
    manager_rows* rows;
    manager_view_events* events;
};

using manager_view_window_maker = std::unique_ptr<manager_view_window> (*)(const manager_view_request&);

void set_manager_view_window_maker(manager_view_window_maker maker) noexcept;
manager_view_window_maker installed_manager_view_window_maker() noexcept;

} // namespace offchannel_console
