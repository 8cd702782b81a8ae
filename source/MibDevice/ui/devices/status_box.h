// The box a unit command shows while its calls to the driver run on the UI thread: dialog 212 owned by
// the command's window, its text set, shown and painted before the first call. It pumps no messages.
#pragma once

#include <win/types.h>
#include <win/winuser.h>

namespace qx520l_ui::devices {

class status_box {
public:
    // The resource script's ids of the dialog and its text.
    static constexpr UINT dialog_id = 212;
    static constexpr int text_id = 210;

    status_box(HWND owner, const WCHAR* text);
    ~status_box();
    status_box(const status_box&) = delete;
    status_box& operator=(const status_box&) = delete;

    HWND window() const noexcept { return m_window; }

private:
    HWND m_window = nullptr;
};

} // namespace qx520l_ui::devices
