// The creators of the plug-in's instance UIs, as its class and category tables name them.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace offchannel_console {

// The out-of-band manager's UI (its name, icon and view): fails with the object's error when the object
// does not answer IOffchannelManager, with nothing made.
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The out-of-band part of every antenna's UI: its "Out of band" page.
HRESULT create_antenna_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace offchannel_console
