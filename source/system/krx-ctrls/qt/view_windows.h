// The Qt makers of the views' windows (krx-ctrls/view_windows.h): a handle of this process for each view,
// drawn by the view's widget, a child of the parent handle's widget when it has one and hidden until its
// host shows it. The widget is bound to its handle (krx::qt::widget_of finds it); errors the rows meet
// outside a command are shown in boxes.
#pragma once

namespace krx_ctrls::qt {

// Installs the makers; the module does it before it hands out its first class object.
void install_view_windows();

} // namespace krx_ctrls::qt
