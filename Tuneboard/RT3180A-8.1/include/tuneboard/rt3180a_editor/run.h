// The RT3180A build's editing run: the shared run over this build's document (image and string area,
// the text's header line as read, the lines it keeps), its reader and writer, the caption from the model
// name at 7324. Nothing is cleared after reading and nothing is asked before storing.
//
//     tuneboard::ui::transfer_dialog_face face;
//     HRESULT hr = tuneboard::rt3180a_editor::edit_configuration(face, tuneboard::rt3180a_editor::edit,
//                                                                 parent, "Configuration", unit);
#pragma once

#include <tuneboard/rt3180a.h>
#include <tuneboard/ui/run.h>

#include <functional>
#include <string>

namespace tuneboard::rt3180a_editor {

// The editor window over the working configuration; true for OK.
using editor = std::function<bool(HWND owner, const std::string& caption, rt3180a::configuration& config)>;

// S_OK when a changed text was stored, S_FALSE when nothing was, else the failure (see ui::edit_document).
HRESULT edit_configuration(ui::transfer_face& face, const editor& window, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept;

// The build's editor window.
bool edit(HWND owner, const std::string& caption, rt3180a::configuration& config);

} // namespace tuneboard::rt3180a_editor
