// The `ui` layer's windows and the widgets that draw them: a dialog's widget, a control's widget (its
// object name is the control's id in decimal), a sheet's dialog.
#pragma once

#include <win/winuser.h>

class QWidget;

namespace krx::qt {

// The widget drawing window, or null when the Qt backend draws none for it.
QWidget* widget_of(HWND window);
// The window a widget draws, or null.
HWND window_of(const QWidget* widget);
// Makes widget the one drawing window, both ways, until the widget is destroyed: for windows a library
// draws itself (a view control's), so that a host finds the widget from the window.
void bind_window(QWidget* widget, HWND window);

} // namespace krx::qt
