// Dialogs from a template in hand rather than from a module's resources (tests, generated layouts).
#pragma once

#include <krx/ui/resources.h>
#include <win/winuser.h>

namespace krx::ui {

// As DialogBoxParamW and CreateDialogParamW, with the template given.
INT_PTR dialog_box(HINSTANCE instance, const dialog_template& layout, HWND owner, DLGPROC procedure,
                   LPARAM param);
HWND create_dialog(HINSTANCE instance, const dialog_template& layout, HWND owner, DLGPROC procedure,
                   LPARAM param);

} // namespace krx::ui
