// The run's windows drawn through the `ui` layer: the transfer dialog when reading stops on a line, the
// question before leaving Tarnwick mode, and the build's editor window.
#pragma once

#include <tuneboard/ui/run.h>

#include <functional>

namespace tuneboard::ui {

// Control ids of the transfer dialog.
namespace transfer_ids {
inline constexpr int lines = 1248;
inline constexpr int skip_all = 1316;
inline constexpr int status = 1246;
} // namespace transfer_ids

// Runs the transfer dialog over a reading stopped on a line, until Skip, Skip All or Cancel end it.
void show_reading_transfer(HWND owner, reading_transfer& reading);

// The transfer dialog alone, for a build whose run asks nothing else.
class transfer_dialog_face final : public transfer_face {
public:
    void reading_stopped(HWND owner, reading_transfer& reading) override {
        show_reading_transfer(owner, reading);
    }
};

class dialog_face final : public run_face {
public:
    using editor = std::function<bool(HWND owner, const std::string& caption, configuration& config)>;
    explicit dialog_face(editor window) : m_editor(std::move(window)) {}

    void reading_stopped(HWND owner, reading_transfer& reading) override {
        show_reading_transfer(owner, reading);
    }
    bool edit(HWND owner, const std::string& caption, configuration& config) override {
        return m_editor(owner, caption, config);
    }
    bool confirm_leaving_tarnwick() override;

private:
    editor m_editor;
};

} // namespace tuneboard::ui
