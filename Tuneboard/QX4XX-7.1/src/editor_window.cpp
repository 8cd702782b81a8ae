#include <tuneboard/qx71_editor/run.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>

namespace tuneboard::qx71_editor {

bool edit(HWND owner, const std::string& caption, configuration& config) {
    tree_window window(config);
    return ui::run_editor_dialog(owner, caption, window);
}

} // namespace tuneboard::qx71_editor
