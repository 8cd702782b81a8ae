// The in-band part of a managed subnet's UI.
#include "uis.h"

namespace onchannel_console {

HRESULT create_subnet_ui(IUnknown*, IUnknown*, IUnknown** inner) {
    if (!inner)
        return E_POINTER;
    return E_NOTIMPL;
}

} // namespace onchannel_console
