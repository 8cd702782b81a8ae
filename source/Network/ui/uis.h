// The instance-UI creators of the network console plug-in's class table.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace network_console {

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_network_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_group_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_site_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace network_console
