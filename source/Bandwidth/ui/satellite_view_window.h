// The satellite view's window as the view object sees it: the toolkit part (qt/) makes it, its maker
// installed before the plug-in's tables are read; without a maker the view makes no window (Create answers
// E_UNEXPECTED).
#pragma once

#include "satellite_view_model.h"

#include <win/winuser.h>

#include <memory>

namespace bandwidth_console {

// What the window tells its view object.
class satellite_view_events {
public:
    // The right button released: the hit under the point (none: nothing hit) and the point on the screen.
    virtual void context_menu(const view::hit& under, POINT screen) = 0;
    virtual void focus_changed(bool got_focus) = 0;

protected:
    ~satellite_view_events() = default;
};

class satellite_view_window {
public:
    virtual ~satellite_view_window() = default;
    // The model changed its range: the repaint timer runs again with a full budget.
    virtual void restart_repaint() = 0;
};

struct satellite_view_request {
    HWND handle; // the view's window, which the toolkit's widget names as its own
    HWND parent;
    RECT rect;
    view::model* model;
    satellite_view_events* events;
    view::allocator_namer name_allocator;
};

using satellite_view_window_maker = std::unique_ptr<satellite_view_window> (*)(const satellite_view_request&);

void set_satellite_view_window_maker(satellite_view_window_maker maker) noexcept;
satellite_view_window_maker installed_satellite_view_window_maker() noexcept;

} // namespace bandwidth_console
