// The firmware 7.1 build's part of an editing run.
#pragma once

#include <tuneboard/ui/run.h>

namespace tuneboard::qx71_editor {

const ui::run_definition& run_definition();

// The editor window of the build over a working image; true for OK.
bool edit(HWND owner, const std::string& caption, configuration& config);

} // namespace tuneboard::qx71_editor
