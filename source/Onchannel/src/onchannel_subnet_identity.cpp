// COnchannelSubnet: IPersist, IServiceProvider and IMonikerSource.
#include "onchannel_subnet_internal.h"

#include "manager.h"

#include <naming/subnet_moniker.h>
#include <win/objbase.h>

namespace onchannel {

using namespace subnet_detail;

// IPersist, IServiceProvider, IMonikerSource

HRESULT COnchannelSubnet::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_OnchannelSubnet;
    return S_OK;
}

HRESULT COnchannelSubnet::QueryService(REFGUID service, REFIID riid, void** ppv) {
    COnchannelManager* manager = COnchannelManager::instance();
    if (!manager) {
        if (ppv)
            *ppv = nullptr;
        return E_UNEXPECTED;
    }
    return manager->QueryService(service, riid, ppv);
}

HRESULT COnchannelSubnet::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    com_ptr<IManagedSubnet> subnet;
    {
        ObjectLock lock(this);
        subnet = m_subnet;
    }
    if (!subnet)
        return E_UNEXPECTED;
    com_ptr<IMonikerSource> source;
    HRESULT hr = subnet->QueryInterface(IID_IMonikerSource, source.put_void());
    if (FAILED(hr))
        return hr;
    com_ptr<IMoniker> subnet_moniker;
    if (FAILED(hr = source->GetMoniker(subnet_moniker.put())))
        return hr;
    com_ptr<ICreateSubnetMoniker> factory;
    if (FAILED(hr = CoGetClassObject(CLSID_SubnetMoniker, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_ICreateSubnetMoniker, factory.put_void())))
        return hr;
    com_ptr<IMoniker> item;
    if (FAILED(hr = factory->CreateSubnetMoniker(0, 0, CLSID_OnchannelSubnet, item.put())))
        return hr;
    return subnet_moniker->ComposeWith(item.get(), FALSE, ppmk);
}

} // namespace onchannel
