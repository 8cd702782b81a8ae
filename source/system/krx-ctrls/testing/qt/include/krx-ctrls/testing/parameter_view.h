// The parameter view as another area's widget test makes it in its own process: the view's class
// (krx_ctrls::CParameterView), its Qt widget (krx_ctrls::qt::parameter_view_widget and its roles) and the
// install of the view windows (krx_ctrls::qt::install_view_windows). The kit's target, krx_ctrls_qt_testing,
// links the view controls' resources, compiled once.
#pragma once

#include "../../../../../qt/parameter_view_widget.h"
#include "../../../../../qt/view_windows.h"
#include "../../../../../src/views.h"
