// A client of the running server's equipment manager that loads nothing of its own: the manager's
// outgoing interfaces pass through their registrations.
//
//   pel_events_client NAME   binds NAME (such as ryn:\\localhost), gets the manager's connection-point
//                            container through QueryService, prints "point <IID>" for each connection
//                            point in the order EnumConnectionPoints gives; then for each point advises
//                            a sink twice, unadvises the first cookie, advises again (which takes the
//                            first cookie), unadvises both and once more, and prints
//                            "<IID> <cookie> <cookie> <cookie> <hr of the last Unadvise>";
//   pel_events_client NAME hold
//                            advises one sink on each point, prints "advised", and keeps the connections
//                            until its standard input ends
//                            "failed <step> <hr> <error description>" on standard error and status 1 when a
//                            step fails
#include <xolm/pel_naming.h>
#include <redundancy/redundancy_shared.h>
#include <xolm/xolm.h>
#include <xolm/xolm_shared.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <string>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

// The equipment manager, a service of the server.
constexpr const CLSID& manager_class = CLSID_PelManager;

// A sink of the manager's four outgoing interfaces; lives as long as the process.
class sink final : public IContainerEvents,
                   public IIpHardwareModuleEvents,
                   public IRedundantHardwareEvents,
                   public IMokaInfoEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IContainerEvents))
            *object = static_cast<IContainerEvents*>(this);
        else if (IsEqualIID(iid, IID_IIpHardwareModuleEvents))
            *object = static_cast<IIpHardwareModuleEvents*>(this);
        else if (IsEqualIID(iid, IID_IRedundantHardwareEvents))
            *object = static_cast<IRedundantHardwareEvents*>(this);
        else if (IsEqualIID(iid, IID_IMokaInfoEvents))
            *object = static_cast<IMokaInfoEvents*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT Inserted(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT Removed(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT IpNodeCreated(IIpNode*) override { return S_OK; }
    HRESULT IpNodeDestroyed(IIpNode*) override { return S_OK; }
    HRESULT IpInterfaceChanged(IIpInterface*) override { return S_OK; }
    HRESULT OnFaultDetected(IUnknown*, IMoniker*) override { return S_OK; }
    HRESULT OnBoundDeviceChanged(IUnknown*, IMoniker*) override { return S_OK; }
    HRESULT OnDeviceStatusChanged(IUnknown*, IMoniker*) override { return S_OK; }
    HRESULT OnMokaMoved(MOKA_INFO*) override { return S_OK; }
};

std::string text_of(const IID& iid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const bool hold = argc == 3 && std::strcmp(argv[2], "hold") == 0;
    if ((argc != 2 && !hold) || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: pel_events_client NAME [hold]\n");
        return argc == 2 ? 0 : 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IServiceProvider> services;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, services, &step); FAILED(hr))
        return fail(step, hr);
    com_ptr<IConnectionPointContainer> container;
    if (HRESULT hr =
            services->QueryService(manager_class, IID_IConnectionPointContainer, container.put_void());
        FAILED(hr))
        return fail("QueryService", hr);

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& the_sink = *new sink;
    IUnknown* const unknown = static_cast<IContainerEvents*>(&the_sink);
    const IID* const outgoing[] = {&IID_IContainerEvents, &IID_IIpHardwareModuleEvents,
                                   &IID_IRedundantHardwareEvents, &IID_IMokaInfoEvents};
    if (hold) {
        for (const IID* iid : outgoing) {
            com_ptr<IConnectionPoint> point;
            DWORD cookie = 0;
            if (HRESULT hr = container->FindConnectionPoint(*iid, point.put()); FAILED(hr))
                return fail("FindConnectionPoint " + text_of(*iid), hr);
            if (HRESULT hr = point->Advise(unknown, &cookie); FAILED(hr))
                return fail("Advise " + text_of(*iid), hr);
        }
        std::printf("advised\n");
        std::fflush(stdout);
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }

    com_ptr<IEnumConnectionPoints> points;
    if (HRESULT hr = container->EnumConnectionPoints(points.put()); FAILED(hr))
        return fail("EnumConnectionPoints", hr);
    for (;;) {
        com_ptr<IConnectionPoint> point;
        ULONG fetched = 0;
        if (HRESULT hr = points->Next(1, point.put(), &fetched); FAILED(hr))
            return fail("Next", hr);
        if (fetched == 0)
            break;
        IID iid{};
        if (HRESULT hr = point->GetConnectionInterface(&iid); FAILED(hr))
            return fail("GetConnectionInterface", hr);
        std::printf("point %s\n", text_of(iid).c_str());
    }

    for (const IID* iid : outgoing) {
        const std::string name_of = text_of(*iid);
        com_ptr<IConnectionPoint> point;
        if (HRESULT hr = container->FindConnectionPoint(*iid, point.put()); FAILED(hr))
            return fail("FindConnectionPoint " + name_of, hr);
        DWORD cookies[3] = {};
        if (HRESULT hr = point->Advise(unknown, &cookies[0]); FAILED(hr))
            return fail("Advise " + name_of, hr);
        if (HRESULT hr = point->Advise(unknown, &cookies[1]); FAILED(hr))
            return fail("Advise " + name_of, hr);
        if (HRESULT hr = point->Unadvise(cookies[0]); FAILED(hr))
            return fail("Unadvise " + name_of, hr);
        if (HRESULT hr = point->Advise(unknown, &cookies[2]); FAILED(hr))
            return fail("Advise " + name_of, hr);
        if (HRESULT hr = point->Unadvise(cookies[1]); FAILED(hr))
            return fail("Unadvise " + name_of, hr);
        if (HRESULT hr = point->Unadvise(cookies[2]); FAILED(hr))
            return fail("Unadvise " + name_of, hr);
        const HRESULT again = point->Unadvise(cookies[2]);
        std::printf("%s %u %u %u 0x%08X\n", name_of.c_str(), static_cast<unsigned>(cookies[0]),
                    static_cast<unsigned>(cookies[1]), static_cast<unsigned>(cookies[2]),
                    static_cast<unsigned>(again));
    }
    std::fflush(stdout);
    return 0;
}
