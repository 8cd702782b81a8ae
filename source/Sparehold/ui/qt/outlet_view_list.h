// The outlet list drawn by Qt: a table over the view's rows (outlet_rows) with the status cells' text in
// their colours, the widths kept in step with the rows'. Its widget names the view's window as its own.
#pragma once

#include "../outlet_view_window.h"

namespace sparehold_console::qt {

// A child of the parent's widget when it has one, hidden until the host shows it.
std::unique_ptr<outlet_view_window> make_outlet_view_window(const outlet_view_request& request);

} // namespace sparehold_console::qt
