#include "status_event_filter.h"

namespace mibdevice {

HRESULT CStatusEventFilter::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_StatusEventFilter;
    return S_OK;
}

HRESULT CStatusEventFilter::EnumerateSupportedEvents(IEnumGUID**) {
    return E_NOTIMPL;
}

HRESULT CStatusEventFilter::FilterEvent(REFGUID, UINT, BYTE*) {
    return E_FAIL;
}

HRESULT CStatusEventFilter::Duplicate(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    CComObject<CStatusEventFilter>* copy = nullptr;
    if (FAILED(CComObject<CStatusEventFilter>::CreateInstance(&copy)))
        return E_OUTOFMEMORY;
    copy->AddRef();
    const HRESULT hr = copy->QueryInterface(riid, ppvObject);
    copy->Release();
    return hr;
}

} // namespace mibdevice
