// The out-of-band manager view's list drawn by Qt: a table over the view's rows (manager_rows), every
// column as wide as its caption plus 15 pixels, single row selection. Its widget names the view's window
// as its own (krx::qt::window_of).
#pragma once

#include "../manager_view_window.h"

namespace offchannel_console::qt {

// A child of the parent's widget when it has one, hidden until the host shows it.
std::unique_ptr<manager_view_window> make_manager_view_window(const manager_view_request& request);

} // namespace offchannel_console::qt
