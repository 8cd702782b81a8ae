// CoGetClassObject and the calls over it: which activators a request goes to, and in which order.
#include "activator.h"

#include <krx/com/ptr.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <unistd.h>

#include <string>

namespace {

using krx::com::detail::activation_request;
using krx::com::detail::activator;

// Servers in other processes of this machine: none is reachable until remoting serves them.
class local_server_activator final : public activator {
public:
    HRESULT get_class_object(const activation_request&, REFIID, void**) override {
        return REGDB_E_CLASSNOTREG;
    }
};

// Servers on other hosts: unreachable until remoting connects to them.
class remote_activator final : public activator {
public:
    HRESULT get_class_object(const activation_request&, REFIID, void**) override {
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
};

// This machine's host name and its first label (the computer name).
bool is_this_computer(std::u16string_view name) {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    std::u16string host = krx::platform::to_utf16(buffer);
    std::u16string label = host.substr(0, host.find(u'.'));
    return krx::platform::compare_no_case(name, host) == 0 ||
           krx::platform::compare_no_case(name, label) == 0;
}

// The host a COSERVERINFO names when it is another machine; empty for this one.
std::u16string other_host(const COSERVERINFO* info) {
    if (!info || !info->pwszName || !*info->pwszName)
        return {};
    std::u16string_view name = info->pwszName;
    if (krx::platform::compare_no_case(name, u"localhost") == 0 || name == u"127.0.0.1" ||
        is_this_computer(name))
        return {};
    return std::u16string(name);
}

HRESULT find_class_object(REFCLSID clsid, DWORD context, const COSERVERINFO* info, REFIID iid,
                          void** object) {
    static local_server_activator local_servers;
    static remote_activator remote_hosts;

    std::u16string host = other_host(info);
    activation_request request{clsid, context, host};
    if (!host.empty())
        return remote_hosts.get_class_object(request, iid, object);

    activator* chain[4];
    std::size_t count = 0;
    chain[count++] = &krx::com::detail::registered_classes();
    if (context & CLSCTX_INPROC_SERVER) {
        chain[count++] = &krx::com::detail::builtin_classes();
        chain[count++] = &krx::com::detail::inproc_servers();
    }
    if (context & CLSCTX_LOCAL_SERVER)
        chain[count++] = &local_servers;
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT hr = chain[i]->get_class_object(request, iid, object);
        if (hr != REGDB_E_CLASSNOTREG)
            return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

} // namespace

namespace krx::com::detail {

void set_activation_error(const std::u16string& text) {
    krx::com::com_ptr<ICreateErrorInfo> info;
    if (FAILED(CreateErrorInfo(info.put())))
        return;
    info->SetDescription(text.c_str());
    if (auto error = info.as<IErrorInfo>())
        SetErrorInfo(0, error.get());
}

} // namespace krx::com::detail

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    return find_class_object(rclsid, dwClsContext, pServerInfo, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    krx::com::com_ptr<IClassFactory> factory;
    HRESULT hr = find_class_object(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults) {
    if (dwCount == 0 || !pResults)
        return E_INVALIDARG;
    for (DWORD i = 0; i < dwCount; ++i) {
        if (!pResults[i].pIID)
            return E_INVALIDARG;
    }
    for (DWORD i = 0; i < dwCount; ++i) {
        pResults[i].pItf = nullptr;
        pResults[i].hr = E_NOINTERFACE;
    }
    auto fail_all = [&](HRESULT hr) {
        for (DWORD i = 0; i < dwCount; ++i)
            pResults[i].hr = hr;
        return hr;
    };

    krx::com::com_ptr<IClassFactory> factory;
    HRESULT hr = find_class_object(rclsid, dwClsCtx, pServerInfo, IID_IClassFactory, factory.put_void());
    if (FAILED(hr))
        return fail_all(hr);
    // Made as IUnknown, so that one missing interface does not fail the others.
    krx::com::com_ptr<IUnknown> object;
    hr = factory->CreateInstance(pUnkOuter, IID_IUnknown, object.put_void());
    if (FAILED(hr))
        return fail_all(hr);
    if (!object)
        return fail_all(E_UNEXPECTED);
    DWORD given = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        pResults[i].hr =
            object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
        if (SUCCEEDED(pResults[i].hr))
            ++given;
    }
    if (given == dwCount)
        return S_OK;
    return given ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}
