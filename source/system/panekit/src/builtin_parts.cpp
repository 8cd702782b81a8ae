// Stand-ins of the built-in parts and compounds until they are built: each is left out, so an instance
// UI holds the plug-ins' parts alone and an interface offered by several parts comes from the first.
#include "parts.h"

namespace panekit {

HRESULT create_alarm_status_part(IUnknown*, IUnknown*, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT create_container_part(IUnknown*, IUnknown*, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT create_context_part(IUnknown*, IUnknown*, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT create_compound(REFIID, IUnknown*, IUnknown* const*, std::size_t, IUnknown**) {
    return E_NOTIMPL;
}

} // namespace panekit
