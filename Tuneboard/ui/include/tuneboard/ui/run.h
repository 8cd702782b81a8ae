// One editing run: fetch "Param File" from the unit configuration, read it into a working image, let the
// operator edit it, and store a new text when the image differs from what was read. What is drawn comes
// from a face (the dialogs; a test's script); the run itself keeps no state between calls. The run works
// over a run_document, a build's stores with its reading, writing and own steps; the 7.1 build gives its
// hooks as a run_definition.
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

// The transfer dialog of a run.
class transfer_face {
public:
    virtual ~transfer_face() = default;
    // The reading transfer stopped on a line: shows it until it is done or cancelled.
    virtual void reading_stopped(HWND owner, reading_transfer& reading) = 0;
};

// The windows of a 7.1 run.
class run_face : public transfer_face {
public:
    // The editor window over the working image; true for OK.
    virtual bool edit(HWND owner, const std::string& caption, configuration& config) = 0;
    // "Are you sure you want to leave Tarnwick mode?"; true for OK.
    virtual bool confirm_leaving_tarnwick() = 0;
};

// A build's side of one run: its working stores, what they were as read, its editor window and its text.
class run_document {
public:
    virtual ~run_document() = default;
    // What the reading transfer reads into, from the factory state.
    virtual reading_target& target() = 0;
    // The model name of the stores read, and the most of it the caption shows.
    virtual std::string_view model_name() const = 0;
    virtual std::size_t model_name_limit() const = 0;
    // Once read: keeps the stores as read for changed(), then makes the build's own changes to the working
    // stores (which the comparison then sees).
    virtual void keep_as_read() = 0;
    // The editor window over the working stores; true for OK.
    virtual bool edit(HWND owner, const std::string& caption) = 0;
    virtual bool changed() const = 0;
    // Asked before a changed text is stored; false stores nothing.
    virtual bool confirm_store() { return true; }
    // The writing transfer's text.
    virtual std::string text() const = 0;
};

// The caption of the editor window: the model name (cut at model_limit), a blank, the title; at most 299
// characters.
std::string caption_of(std::string_view model_name, std::string_view title, std::size_t model_limit = 16);

// S_OK when a changed text was stored, S_FALSE when nothing was, or the failure of GetFile or PutFile with
// its error object set again. Anything else that fails is DISP_E_EXCEPTION with its text as the error
// object's description; nothing is thrown.
HRESULT edit_configuration(const run_definition& build, run_face& face, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept;
// The same run over a build's document.
HRESULT edit_document(run_document& document, transfer_face& face, HWND parent, const char* title,
                      IUnitConfig* unit) noexcept;

} // namespace tuneboard::ui
