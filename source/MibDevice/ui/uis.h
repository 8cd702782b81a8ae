// The creators of QX520L.ui's class and instance UIs, as the plug-in's class table names them.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace qx520l_ui {

// The driver's manager: its class UI and the part of one manager's compound UI.
HRESULT create_manager_class_ui(REFIID iid, void** result);
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The status event filter: its class UI and the part of one filter's UI.
HRESULT create_status_filter_class_ui(REFIID iid, void** result);
HRESULT create_status_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace qx520l_ui
