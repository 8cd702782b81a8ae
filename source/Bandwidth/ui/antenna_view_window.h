// The antenna view's window as the view object sees it: the toolkit part (qt/) makes it, its maker installed
// before the plug-in's tables are read; without a maker the view makes no window (Create answers
// E_UNEXPECTED).
#pragma once

#include "rf_tree_model.h"

#include <krx-ctrls/drag_drop.h>
#include <win/winuser.h>

#include <memory>

namespace bandwidth_console {

using krx::com::com_ptr;

// What the window tells its view object.
class antenna_view_events {
public:
    // The right button released on a row's icon or label, the point on the screen.
    virtual void row_menu(const rf_tree::item& row, POINT screen) = 0;
    // The object a drag carries (KRX-Ctrls' drag formats), null when it carries none.
    virtual com_ptr<IUnknown> dragged(const krx_ctrls::drag_formats& formats) = 0;
    // The object dropped on an accepting row: the server is asked, a refusal shown.
    virtual void drop(const rf_tree::item& row, IUnknown* object) = 0;

protected:
    ~antenna_view_events() = default;
};

class antenna_view_window {
public:
    virtual ~antenna_view_window() = default;
    // The rows changed: the window takes their extent and repaints.
    virtual void rows_changed() = 0;
};

struct antenna_view_request {
    HWND handle; // the view's window, which the toolkit's widget names as its own
    HWND parent;
    RECT rect;
    rf_tree::model* model;
    antenna_view_events* events;
};

using antenna_view_window_maker = std::unique_ptr<antenna_view_window> (*)(const antenna_view_request&);

void set_antenna_view_window_maker(antenna_view_window_maker maker) noexcept;
antenna_view_window_maker installed_antenna_view_window_maker() noexcept;

// A new view of antenna, its state read with depth 2, answering riid; the view is released on failure.
HRESULT create_antenna_view(IAntenna* antenna, REFIID riid, void** result);

} // namespace bandwidth_console
