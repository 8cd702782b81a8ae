// The object service in a process of its own, for the tests that call it from another process.
//
//   object_service_peer server STATE      creates the object service (no modules, its state file at
//                                         STATE), registers its class for CLSCTX_LOCAL_SERVER, listens and
//                                         prints its endpoint path; then answers each line "count" of its
//                                         standard input with "<exported objects> <advised sinks>", and
//                                         ends with its input
//   object_service_peer client ENDPOINT   advises a sink of its own with the object service there, prints
//                                         "holding" and waits to be killed
#include "ole.h"
#include "ryn.h"

#include <ryn/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using krx::com::com_ptr;

namespace {

// The class object: every instance is the one object service of the process.
class service_factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        CObjectService* service = CObjectService::instance();
        return service ? service->QueryInterface(iid, object) : E_UNEXPECTED;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
};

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
    auto* factory = new service_factory;
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(CLSID_ObjectService, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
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
    CoRevokeClassObject(cookie);
    made->Release();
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
    static quiet_sink sink;
    com_ptr<IClassFactory> factory;
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    HRESULT hr = krx::remoting::get_class_object(endpoint, CLSID_ObjectService, IID_IClassFactory, factory.put_void());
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
    if (argc == 3 && std::strcmp(argv[1], "server") == 0)
        return serve(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "client") == 0)
        return hold(argv[2]);
    std::fprintf(stderr, "usage: object_service_peer server STATE | client ENDPOINT\n");
    return 2;
}
