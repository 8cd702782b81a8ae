// The event log view's list drawn by Qt: a table of five columns over the view's cache, rows 16 pixels
// high; a selected row is filled with its colour and written in black, any other filled with black and
// written in its colour. Its widget names the view's window as its own (krx::qt::window_of).
#pragma once

#include "../event_view_window.h"

namespace ryn_ui::qt {

// A child of the parent's widget when it has one, hidden until the host shows it.
std::unique_ptr<event_view_window> make_event_view_window(const event_view_request& request);

} // namespace ryn_ui::qt
