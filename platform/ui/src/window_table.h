// The window table's calls for the rest of the layer (dialogs, focus); the table itself is in queue.cpp.
#pragma once

#include <krx/ui/resources.h>
#include <win/winuser.h>

#include <cstddef>
#include <vector>

namespace krx::ui::detail {

enum class window_kind { message_only, dialog, control };

// A window of the calling thread, made without sending it anything. Null with the last error set.
HWND make_window(window_kind kind, WNDPROC procedure, HINSTANCE instance, HWND parent, LONG_PTR id,
                 std::size_t extraBytes, DWORD style);
// The window's kind, or false for an invalid window.
bool kind_of(HWND window, window_kind& kind);
// The child of parent with that id (the first made), or null.
HWND child_with_id(HWND parent, int id);
std::vector<HWND> children_of(HWND parent);
bool is_own(HWND window); // the calling thread's

// A dialog's end: EndDialog records it, the modal loop reads it.
bool end_dialog(HWND dialog, INT_PTR result);
bool dialog_ended(HWND dialog, INT_PTR& result);

enum class window_flag { visible, enabled };
// Sets a flag and answers the value before (false for an invalid window).
bool set_flag(HWND window, window_flag flag, bool value);
bool get_flag(HWND window, window_flag flag);

// A dialog from a template, as DialogBoxParamW and CreateDialogParamW make it (dialog.cpp), and a module's
// template by name (null with ERROR_RESOURCE_NAME_NOT_FOUND).
HWND make_dialog(HINSTANCE instance, const dialog_template& layout, HWND owner, DLGPROC procedure,
                 LPARAM param);
const dialog_template* find_template(HINSTANCE instance, LPCWSTR name);

// The focus of the calling thread, forgotten when its window goes.
HWND& thread_focus();

} // namespace krx::ui::detail
