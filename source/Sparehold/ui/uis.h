// The instance-UI creators of the redundancy console plug-in's class table.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace sparehold_console {

HRESULT create_strip_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_group_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_container_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The outlet list of a group or strip (object), not yet a window, asked for riid.
HRESULT create_outlet_view(IUnknown* object, REFIID riid, void** view);

} // namespace sparehold_console
