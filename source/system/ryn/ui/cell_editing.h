// The toolkit's part of an editable list (panekit's CCustomListViewCtrl): its text and drop-down editors
// and the user's hand on the list, given to a control once it is attached to its list. The toolkit part
// (qt/) installs it when the plug-in loads; without it the control has no editors and opens none.
#pragma once

#include <panekit/custom_list_view.h>

namespace ryn_ui {

using cell_editing = void (*)(panekit::CCustomListViewCtrl& control);

void set_cell_editing(cell_editing give) noexcept;
cell_editing installed_cell_editing() noexcept;

} // namespace ryn_ui
