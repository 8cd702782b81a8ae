// The creators of pelc's class and instance UIs, as the plug-in's class table names them.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace pelc {

// The equipment manager: its class UI and the part of one manager's compound UI.
HRESULT create_manager_class_ui(REFIID iid, void** result);
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace pelc
