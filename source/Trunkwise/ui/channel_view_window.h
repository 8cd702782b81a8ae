// The circuit manager's channel list: an item view over the view's rows (channel_rows). The view asks here
// for it; the toolkit part (qt/) makes it, its maker installed before the plug-in's tables are read. Without
// a maker the view makes no window (Create answers E_UNEXPECTED).
#pragma once

#include "channel_rows.h"

#include <win/winuser.h>

#include <memory>

namespace trunkwise_console {

// What the list tells its view.
class channel_view_events {
public:
    virtual void focus_changed(bool got_focus) = 0;
    // The right button released over the list: the row under the pointer (-1 below the rows), the point
    // on the screen.
    virtual void context_menu(int row, POINT at) = 0;
    virtual void column_clicked(int column) = 0;

protected:
    ~channel_view_events() = default;
};

class channel_view_window {
public:
    virtual ~channel_view_window() = default;
    virtual void move(const RECT& rect) = 0;
    virtual void focus() = 0;
};

struct channel_view_request {
    HWND handle; // the view's window, which the list names as the window it draws
    HWND parent;
    RECT rect;
    channel_rows* rows; // with the widths and the order it shows, kept in step by the list
    channel_view_events* events;
};

using channel_view_window_maker = std::unique_ptr<channel_view_window> (*)(const channel_view_request&);

void set_channel_view_window_maker(channel_view_window_maker maker) noexcept;
channel_view_window_maker installed_channel_view_window_maker() noexcept;

} // namespace trunkwise_console
