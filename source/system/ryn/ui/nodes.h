// The node UIs of RYN.ui, by the creators its class table names.
#pragma once

#include <panekit/rows.h>

namespace ryn_ui {

// The event log service's class UI and instance UI.
HRESULT create_event_log_class_ui(REFIID riid, void** result);
HRESULT create_event_log_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
// The server's object service's instance UI.
HRESULT create_server_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace ryn_ui
