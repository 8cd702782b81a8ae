// The satellite view's window drawn by Qt: the view's widget over the model, bound to the view's window
// handle (krx::qt::window_of names it), a child of the parent's widget when it has one, hidden until the
// host shows it.
#pragma once

#include "../satellite_view_window.h"

namespace bandwidth_console::qt {

std::unique_ptr<satellite_view_window> make_satellite_view_window(const satellite_view_request& request);

} // namespace bandwidth_console::qt
