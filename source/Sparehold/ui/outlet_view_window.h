// The outlet list's window: an item view over the view's rows (outlet_rows). The view asks here for it;
// the toolkit part (qt/) makes it, its maker installed before the plug-in's tables are read. Without a maker
// the view makes no window (Create answers E_UNEXPECTED).
#pragma once

#include "outlet_rows.h"

#include <krx-ctrls/drag_drop.h>

#include <win/winuser.h>

#include <memory>

namespace sparehold_console {

// What the list tells its view.
class outlet_view_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    // The right button released over the list: the row under the pointer (-1 below the rows), the point
    // on the screen.
    virtual void context_menu(int row, POINT at) = 0;
    // Data dragged over a row (-1: none): link when it carries a redundant device and a row is hit, else
    // none. With drop, a link binds the device to the row's outlet.
    virtual DWORD drag_over(int row, const krx_ctrls::drag_formats& formats, bool drop) = 0;

protected:
    ~outlet_view_events() = default;
};

class outlet_view_window {
public:
    virtual ~outlet_view_window() = default;
    virtual void move(const RECT& rect) = 0;
    virtual void focus() = 0;
};

struct outlet_view_request {
    HWND handle; // the view's window, which the list names as the window it draws
    HWND parent;
    RECT rect;
    outlet_rows* rows; // with the widths it shows, kept in step by the list
    outlet_view_events* events;
};

using outlet_view_window_maker = std::unique_ptr<outlet_view_window> (*)(const outlet_view_request&);

void set_outlet_view_window_maker(outlet_view_window_maker maker) noexcept;
outlet_view_window_maker installed_outlet_view_window_maker() noexcept;

} // namespace sparehold_console
