#include "switch_filter.h"

#include "switch_event.h"

namespace onchannel {

HRESULT CSwitchFilter::UpdateRegistry(BOOL do_register) {
    return update_class_registry(SwitchFilter_class_keys, u"CSwitchFilter", do_register);
}

HRESULT CSwitchFilter::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_SwitchFilter;
    return S_OK;
}

HRESULT CSwitchFilter::EnumerateSupportedEvents(IEnumGUID**) {
    return E_NOTIMPL;
}

HRESULT CSwitchFilter::FilterEvent(REFGUID guidEvent, UINT, BYTE*) {
    return IsEqualGUID(guidEvent, switch_event_kind) ? S_OK : E_FAIL;
}

HRESULT CSwitchFilter::Duplicate(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    CComObject<CSwitchFilter>* copy = nullptr;
    if (FAILED(CComObject<CSwitchFilter>::CreateInstance(&copy)))
        return E_OUTOFMEMORY;
    copy->AddRef();
    const HRESULT hr = copy->QueryInterface(riid, ppvObject);
    copy->Release();
    return hr;
}

} // namespace onchannel
