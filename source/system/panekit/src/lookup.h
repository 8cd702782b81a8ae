// The instance UI of an object: its cache's answer for riid, the cache built when the object has none.
#pragma once

#include <win/unknwn.h>

namespace panekit {

HRESULT instance_ui(IUnknown* object, REFIID riid, void** result);

} // namespace panekit
