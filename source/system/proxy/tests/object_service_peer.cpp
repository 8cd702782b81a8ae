// The object service in a process of its own, for the tests that call it from another process.
//
//   object_service_peer server STATE      creates the object service (no modules, its state file at
//                                         STATE), registers its class and the server moniker's class
//                                         object for CLSCTX_LOCAL_SERVER, listens and
//                                         prints its endpoint path; then answers each line "count" of its
//                                         standard input with "<exported objects> <advised sinks>", and
//                                         ends with its input
//   object_service_peer event-log         the event log service (its data under $KRX_ROOT), its class
//                                         registered for CLSCTX_LOCAL_SERVER; prints its endpoint path and
//                                         ends with its input
//   object_service_peer client ENDPOINT   advises a sink of its own with the object service there, prints
//                                         "holding" and waits to be killed
#include "krx.h"
#include "ole.h"
#include "ryn.h"
#include "service_contract.h"

#include <event_log_service.h>
#include <modulekit/module_path.h>
#include <naming/ryn_moniker.h>
#include <ryn/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/unknown_object.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <win/text.h>

#include <unistd.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using krx::com::com_ptr;

namespace {

// The class object: every instance is the one object (the object service, or the event log) of the process.
class service_factory final : public krx::testing::unknown_object<IClassFactory> {
public:
    explicit service_factory(IUnknown* object) : m_object(object) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_object->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    IUnknown* m_object; // lives as long as the registration
};

// Makes monikers of the server moniker class that arrive in this process, and serves its class object to
// other processes.
HRESULT register_server_monikers(DWORD context, DWORD& cookie) {
    com_ptr<IUnknown> monikers;
    HRESULT hr = krx::com::class_object_of<CRynMoniker>(IID_IUnknown, monikers.put_void());
    if (SUCCEEDED(hr))
        hr = CoRegisterClassObject(CLSID_RynMoniker, monikers.get(), context, REGCLS_MULTIPLEUSE, &cookie);
    return hr;
}

// The sinks advised with the object service's event connection point, counted in this process.
std::size_t advised_sinks(CObjectService* service) {
    com_ptr<IConnectionPoint> point;
    com_ptr<IEnumConnections> connections;
    if (FAILED(service->FindConnectionPoint(IID_IObjectServiceEvents, point.put())) ||
        FAILED(point->EnumConnections(connections.put())))
        return 0;
    std::size_t count = 0;
    CONNECTDATA data{};
    while (connections->Next(1, &data, nullptr) == S_OK) {
        if (data.pUnk)
            data.pUnk->Release();
        ++count;
    }
    return count;
}

int serve(const std::string& state) {
    CComObject<CObjectService>* made = nullptr;
    if (FAILED(CComObject<CObjectService>::CreateInstance(&made))) {
        std::fprintf(stderr, "no object service\n");
        return 1;
    }
    made->AddRef();
    made->map_state_file(state);
    auto* factory = new service_factory(static_cast<IObjectService*>(made));
    DWORD cookie = 0;
    HRESULT hr =
        CoRegisterClassObject(CLSID_ObjectService, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    DWORD moniker_cookie = 0;
    if (SUCCEEDED(hr))
        hr = register_server_monikers(CLSCTX_LOCAL_SERVER, moniker_cookie);
    if (SUCCEEDED(hr))
        hr = krx::remoting::listen();
    if (FAILED(hr)) {
        std::fprintf(stderr, "server failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::cout << krx::remoting::endpoint_path() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "count")
            std::cout << krx::remoting::exported_object_count() << " " << advised_sinks(made) << std::endl;
    }
    CoRevokeClassObject(moniker_cookie);
    CoRevokeClassObject(cookie);
    made->Release();
    return 0;
}

// The module's site: no moniker, no object service.
class bare_site final : public krx::testing::notimpl<IServiceSite> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IServiceSite))
            return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetMoniker(IMoniker** ppmk) override {
        *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetObjectService(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_UNEXPECTED;
    }
};

int serve_event_log() {
    // The module keeps its data under the installation path, here the scratch root.
    const char* root = std::getenv("KRX_ROOT");
    std::u16string install_path = krx::platform::to_utf16(std::string(root ? root : ".") + "/");
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_path.c_str()),
                       static_cast<DWORD>(2 * (install_path.size() + 1))) != ERROR_SUCCESS) {
        std::fprintf(stderr, "no installation path\n");
        return 1;
    }
    RegCloseKey(key);
    static bare_site site;
    com_ptr<IEventLogService2> service;
    com_ptr<IServiceDatabase> database;
    DWORD moniker_cookie = 0, cookie = 0;
    HRESULT hr = register_server_monikers(CLSCTX_INPROC_SERVER, moniker_cookie);
    if (SUCCEEDED(hr))
        hr = tallog::CEventLogService::CreateInstance(service.put());
    if (SUCCEEDED(hr))
        hr = service.as<IServiceControl>()->Initialize(&site);
    if (SUCCEEDED(hr))
        hr = service->QueryInterface(IID_IServiceDatabase, database.put_void());
    if (SUCCEEDED(hr))
        hr = database->Load();
    if (SUCCEEDED(hr)) {
        auto* factory = new service_factory(service.get());
        hr = CoRegisterClassObject(CLSID_EventLogService, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie);
        factory->Release();
    }
    if (SUCCEEDED(hr))
        hr = krx::remoting::listen();
    if (FAILED(hr)) {
        std::fprintf(stderr, "event log failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::cout << krx::remoting::endpoint_path() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    CoRevokeClassObject(cookie);
    database->Unload();
    service.as<IServiceControl>()->Terminate();
    return 0;
}

class quiet_sink final : public IObjectServiceEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IObjectServiceEvents))
            return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnDataChanged(RYN_DATA*) override { return S_OK; }
    HRESULT OnStatusChanged(RYN_STATUS*) override { return S_OK; }
    HRESULT OnRecvSyncFailed(ULONG, LPWSTR) override { return S_OK; }
    HRESULT OnSendSyncFailed(ULONG, LPWSTR) override { return S_OK; }
};

int hold(const std::string& endpoint) {
    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static quiet_sink& sink = *new quiet_sink;
    com_ptr<IClassFactory> factory;
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    HRESULT hr =
        krx::remoting::get_class_object(endpoint, CLSID_ObjectService, IID_IClassFactory, factory.put_void());
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IConnectionPointContainer, container.put_void());
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IObjectServiceEvents, point.put());
    if (SUCCEEDED(hr))
        hr = point->Advise(&sink, &cookie);
    if (FAILED(hr)) {
        std::fprintf(stderr, "client failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::cout << "holding" << std::endl;
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ole_interfaces_register_interfaces();
    ryn_ps_register_interfaces();
    krx_ps_register_interfaces();
    service_contract_register_interfaces();
    if (argc == 3 && std::strcmp(argv[1], "server") == 0)
        return serve(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "client") == 0)
        return hold(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "event-log") == 0)
        return serve_event_log();
    std::fprintf(stderr, "usage: object_service_peer server STATE | event-log | client ENDPOINT\n");
    return 2;
}
