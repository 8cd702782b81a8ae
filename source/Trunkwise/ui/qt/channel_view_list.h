// The circuit manager's channel list drawn by Qt: a table over the view's rows (channel_rows) with the
// status cells filled in their colours, header clicks told to the view, the widths and the column order
// kept in step with the rows' layout. Its widget names the view's window as its own.
#pragma once

#include "../channel_view_window.h"

namespace trunkwise_console::qt {

// A child of the parent's widget when it has one, hidden until the host shows it.
std::unique_ptr<channel_view_window> make_channel_view_window(const channel_view_request& request);

} // namespace trunkwise_console::qt
