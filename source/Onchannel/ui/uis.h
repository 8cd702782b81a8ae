// The creators of the plug-in's class and instance UIs, as its class and category tables name them.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace onchannel_console {

// The switch event filter: its class UI and the part of one filter's UI; both only name it.
HRESULT create_switch_filter_class_ui(REFIID iid, void** result);
HRESULT create_switch_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// A subnet's in-band extension: the class UI names it; the part of one extension's UI shows it under the
// name and icon of its managed subnet.
HRESULT create_extension_class_ui(REFIID iid, void** result);
HRESULT create_extension_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The in-band manager: its names and icon, and the sheet of its global policy.
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The in-band part of every managed subnet's UI.
HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace onchannel_console
