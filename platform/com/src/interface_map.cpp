#include <win/atlcom.h>

namespace krx::com {

HRESULT internal_query_interface(void* self, const interface_entry* entries, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!entries || !entries[0].cast)
        return E_NOINTERFACE;
    if (IsEqualIID(iid, IID_IUnknown)) {
        IUnknown* unknown = entries[0].cast(self);
        unknown->AddRef();
        *object = unknown;
        return S_OK;
    }
    for (const interface_entry* e = entries; e->iid || e->cast || e->func; ++e) {
        if (e->cast) {
            if (IsEqualIID(*e->iid, iid)) {
                IUnknown* unknown = e->cast(self);
                unknown->AddRef();
                *object = unknown;
                return S_OK;
            }
            continue;
        }
        if (e->iid && !IsEqualIID(*e->iid, iid))
            continue;
        HRESULT hr = e->func(self, iid, object, e->data);
        if (SUCCEEDED(hr) && *object)
            return S_OK;
        if (e->iid)
            return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    return E_NOINTERFACE;
}

} // namespace krx::com
