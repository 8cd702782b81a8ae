// The editable list's editors drawn by Qt (krx::qt::cell_editor) and the user's hand on its list: a press
// on a cell of the selected row goes to the control before the list sees it, the editors' keys and loss
// of focus after it. They live as long as the list's widget.
#pragma once

#include <panekit/custom_list_view.h>

namespace ryn_ui::qt {

void give_cell_editing(panekit::CCustomListViewCtrl& control);

} // namespace ryn_ui::qt
