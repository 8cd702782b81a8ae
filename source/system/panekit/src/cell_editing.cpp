// The toolkit's editors of the plug-ins' editable lists, installed once per process.
#include <panekit/custom_list_view.h>

#include <atomic>

namespace {

std::atomic<PANEKIT_CELL_EDITING> installed{nullptr};

} // namespace

void SetCellEditing(PANEKIT_CELL_EDITING give) noexcept {
    installed.store(give);
}

void GiveCellEditing(panekit::CCustomListViewCtrl& control) noexcept {
    if (PANEKIT_CELL_EDITING give = installed.load())
        give(control);
}
