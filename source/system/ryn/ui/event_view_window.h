// The event log view's list: a header of five columns over a list that knows only its number of rows and
// asks the cache for each row it paints. The view asks here for it, and the toolkit part (qt/) installs the
// maker when the plug-in loads; without a maker the view makes no window (Create answers E_UNEXPECTED).
#pragma once

#include "event_cache.h"

#include <win/winuser.h>

#include <memory>

namespace ryn_ui {

inline constexpr int event_view_columns = 5;

// What the list tells its view.
class event_view_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    virtual void double_click() = 0;
    // The right button released over the list, the row under the pointer selected first; at is on the
    // screen.
    virtual void context_menu(POINT at) = 0;

protected:
    ~event_view_events() = default;
};

class event_view_window {
public:
    virtual ~event_view_window() = default;
    virtual void move(const RECT& rect) = 0;
    // The number of rows shown; rows past the cache's count are drawn empty.
    virtual void set_count(int rows) = 0;
    virtual int top_index() const = 0;
    virtual void set_top_index(int row) = 0;
    // The selected row, -1 for none.
    virtual int selection() const = 0;
    virtual void set_selection(int row) = 0;
    // Every shown row read again from the cache.
    virtual void repaint() = 0;
    // In the program's pixels (a toolkit may draw them scaled to its font).
    virtual int column_width(int column) const = 0;
    virtual void set_column_width(int column, int width) = 0;
    virtual void focus() = 0;
};

struct event_view_request {
    HWND handle; // the view's window, which the list names as the window it draws
    HWND parent;
    RECT rect;
    event_cache* cache;
    const int* widths; // event_view_columns of them
    event_view_events* events;
};

using event_view_window_maker = std::unique_ptr<event_view_window> (*)(const event_view_request&);

void set_event_view_window_maker(event_view_window_maker maker) noexcept;
event_view_window_maker installed_event_view_window_maker() noexcept;

} // namespace ryn_ui
