// The editor window drawn: a modal dialog with the page tree on the left and the current page under its
// bold title on the right, OK and Cancel. With the Qt backend the tree is a tree widget; with another
// backend (tests) the window runs without a tree.
#pragma once

#include <tuneboard/ui/editor_window.h>

#include <string>

namespace tuneboard::ui {

// Control ids of the editor window.
namespace editor_ids {
inline constexpr int tree = 1000;
inline constexpr int page_area = 1001;
inline constexpr int title = 1010;
} // namespace editor_ids

// How a build's window is framed: plain, or with an etched line between the tree and the page and one
// above OK and Cancel.
enum class editor_frame { plain, etched_lines };

// Runs the window modally over window's pages; true for OK.
bool run_editor_dialog(HWND owner, const std::string& caption, editor_window& window,
                       editor_frame frame = editor_frame::plain);

} // namespace tuneboard::ui
