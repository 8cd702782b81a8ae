// The event log view's export: every event the view lets through, as XML text in UTF-16LE with a
// byte-order mark and LF line ends. Texts of operators and devices (the type label, the source's display
// name, an error's text) are escaped as element text; what a renderer gives stays as it wrote it.
#pragma once

#include <system/krx.h>

#include <win/winuser.h>

#include <string>

namespace ryn_ui {

// Writes the export of the view to path (replacing a file there); the number of events written. Raises
// win32::error for the file, com::error for the view's enumeration and the monikers.
unsigned long write_event_export(IEventLogView* view, const std::u16string& path);

// The view's commands: asks for the file over owner, writes it and says how many events it holds, or
// shows what failed ("Export Event Log Failed"). Print always fails ("Print Event Log Failed").
void export_event_log(HWND owner, IEventLogView* view);
void print_event_log(HWND owner);

} // namespace ryn_ui
