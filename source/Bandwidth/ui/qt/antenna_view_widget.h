// The antenna view's window drawn by Qt: the RF tree's rows in a scrolling area (20-pixel rows, the
// expander, the 16 by 16 icon, the label and the modem status columns), the selected row highlighted, the
// left button on an expander folding its row and on an icon or label selecting it, the right button there
// opening the row's menu. Bound to the view's window handle; hidden until the host shows it.
#pragma once

#include "../antenna_view_window.h"

namespace bandwidth_console::qt {

std::unique_ptr<antenna_view_window> make_antenna_view_window(const antenna_view_request& request);

} // namespace bandwidth_console::qt
