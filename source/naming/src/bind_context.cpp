#include <modulekit/bind_context.h>

#include <naming/service_control.h>

#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>
#include <win/servprov.h>

using krx::com::com_ptr;

namespace {

// The object to register: the provider's identity, or the object service of a module's site.
HRESULT service_provider_of(IUnknown* object, com_ptr<IUnknown>& registered) {
    com_ptr<IServiceProvider> provider;
    if (SUCCEEDED(object->QueryInterface(IID_IServiceProvider, provider.put_void())) && provider)
        return provider->QueryInterface(IID_IUnknown, registered.put_void());

    com_ptr<IServiceControl> control;
    HRESULT hr = object->QueryInterface(IID_IServiceControl, control.put_void());
    if (FAILED(hr))
        return hr;
    if (!control)
        return E_POINTER;
    com_ptr<IServiceSite> site;
    hr = control->GetSite(site.put());
    if (FAILED(hr))
        return hr;
    if (!site)
        return E_POINTER;
    hr = site->GetObjectService(IID_IServiceProvider, registered.put_void());
    if (FAILED(hr))
        return hr;
    return registered ? S_OK : E_POINTER;
}

} // namespace

STDAPI CreateKrxBindCtx(IUnknown* object, IBindCtx** bindContext) {
    if (!bindContext)
        return E_POINTER;
    *bindContext = nullptr;
    if (!object)
        return E_POINTER;
    try {
        com_ptr<IUnknown> registered;
        HRESULT hr = service_provider_of(object, registered);
        if (FAILED(hr))
            return hr;
        if (!registered)
            return E_POINTER;
        hr = CreateBindCtx(0, bindContext);
        if (FAILED(hr))
            return hr;
        hr = (*bindContext)->RegisterObjectParam(u"ServiceProvider", registered.get());
        if (FAILED(hr)) {
            (*bindContext)->Release();
            *bindContext = nullptr;
            return hr;
        }
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
