#include "switch_filter.h"

#include "switch_event.h"

namespace onchannel {

HRESULT CSwitchFilter::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{3BD71559-0A1D-4234-A5AC-6C280302704D}",
                                        u"Onchannel.SwitchFilter.1", u"Onchannel.SwitchFilter",
                                        u"CSwitchFilter"};
    return update_class_registry(row, do_register);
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
