// The creators of the plug-in's instance UIs, one per server class of its class table.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace bandwidth_console {

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_satellite_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_antenna_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_transponder_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_pool_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_slot_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_up_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_down_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_antenna_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_modem_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_carrier_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace bandwidth_console
