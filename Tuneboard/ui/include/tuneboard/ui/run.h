// One editing run: fetch "Param File" from the unit configuration, read it into a working image, let the
// operator edit it, and store a new text when the image differs from what was read. What is drawn comes
// from a face (the dialogs; a test's script); the run itself keeps no state between calls.
//
//     tuneboard::ui::dialog_face face(editor_window);
//     HRESULT hr = tuneboard::ui::edit_configuration(qx71_run, face, parent, "Configuration", unit);
#pragma once

#include <tuneboard/config_text.h>
#include <tuneboard/ui/transfer.h>
#include <win/winuser.h>

#include <string>
#include <string_view>

struct IUnitConfig;

namespace tuneboard::ui {

// What a build tells the run.
struct run_definition {
    const build& (*definition)();
    // The model name of the image's model record (at most 16 characters).
    std::string_view (*model_name)(const image&);
    // Whether the text as read was in Tarnwick mode (the legacy working mode); if not, the switching
    // flags that only Tarnwick modes use are cleared in the working image.
    bool (*read_in_tarnwick_mode)(const image&);
    void (*clear_tarnwick_flags)(image&);
    // The working mode is one of the Tarnwick modes.
    bool (*tarnwick_mode)(const image&);
};

// The windows of a run.
class run_face {
public:
    virtual ~run_face() = default;
    // The reading transfer stopped on a line: shows it until it is done or cancelled.
    virtual void reading_stopped(HWND owner, reading_transfer& reading) = 0;
    // The editor window over the working image; true for OK.
    virtual bool edit(HWND owner, const std::string& caption, configuration& config) = 0;
    // "Are you sure you want to leave Tarnwick mode?"; true for OK.
    virtual bool confirm_leaving_tarnwick() = 0;
};

// The caption of the editor window: the model name (cut at 16), a blank, the title; at most 299 characters.
std::string caption_of(std::string_view model_name, std::string_view title);

// S_OK when a changed text was stored, S_FALSE when nothing was, or the failure of GetFile or PutFile with
// its error object set again. Anything else that fails is DISP_E_EXCEPTION with its text as the error
// object's description; nothing is thrown.
HRESULT edit_configuration(const run_definition& build, run_face& face, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept;

} // namespace tuneboard::ui
