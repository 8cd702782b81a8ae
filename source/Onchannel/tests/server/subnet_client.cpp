// A client of the running server that works with the in-band subnet of one managed subnet, as the consoles
// do, through the subnet service.
//
//   onchannel_subnet_client NAME populate          has the subnet service adopt the hardware modules'
//                                                  nodes (ISubnetManager::Populate); prints "ok"
//   onchannel_subnet_client NAME create A M        creates the subnet and its in-band extension; prints "ok"
//   onchannel_subnet_client NAME state A M         prints "type T status S power P bitrate B"
//   onchannel_subnet_client NAME events            prints "switch HEX" for each switch event of the event
//                                                  log, oldest first, its payload in hex
//   onchannel_subnet_client NAME home A M RATE     sets the home bit rate through SetPolicy; prints "ok"
//   onchannel_subnet_client NAME clear A M         ClearFailure; prints "ok"
//   onchannel_subnet_client NAME uplink A M MOD DEMOD FREQUENCY RATE
//                                                  sets through SetPolicy the modulator (MOD, a moniker after
//                                                  NAME), the home demodulator DEMOD, frequency, bit rate
//                                                  and an RT3180 extra block, with remote requests enabled;
//                                                  prints "ok"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Onchannel/onchannel.h>
#include <client/ryn_client.h>
#include <inband/inband_subnet.h>
#include <subnet/subnet.h>
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <naming/subnet_moniker.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

ULONG address_of(const char* text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
}

template <class T>
void release(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

void free_home(IBS_HOME_STATE& home) {
    CoTaskMemFree(home.Extra.Data);
    release(home.Modulator);
    release(home.Demodulator);
}

void free_policy(IBS_POLICY& policy) {
    CoTaskMemFree(policy.Extra.Data);
    CoTaskMemFree(policy.Applications);
    for (ULONG i = 0; policy.Distribution && i < policy.DistributionCount; ++i) {
        IBS_DISTRIBUTION_ENTRY& entry = policy.Distribution[i];
        CoTaskMemFree(entry.Name);
        for (ULONG m = 0; entry.Members && m < entry.MemberCount; ++m)
            release(entry.Members[m]);
        CoTaskMemFree(entry.Members);
    }
    CoTaskMemFree(policy.Distribution);
}

} // namespace

// Binds NAME\\item in the server for the interface iid.
HRESULT bind_item(const std::u16string& name, const char* item, REFIID iid, void** object) {
    return krx::testing::bind_name(name + u"\\" + krx::platform::to_utf16(item), iid, object);
}

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    const bool known =
        (argc == 3 && (command == "activate" || command == "populate" || command == "events")) ||
        (argc == 5 &&
         (command == "create" || command == "state" || command == "clear" || command == "revert")) ||
        (argc == 6 && command == "home") || (argc == 9 && command == "uplink");
    if (!known) {
        std::fprintf(stderr, "usage: onchannel_subnet_client NAME activate|populate|events | "
                             "create|state|clear|revert A M | home A M RATE |\n"
                             "       uplink A M MOD DEMOD FREQUENCY RATE\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step, hr);
    if (command == "activate") {
        if (HRESULT hr = service->Activate(0); FAILED(hr))
            return fail("Activate", hr);
        std::printf("ok\n");
        return 0;
    }
    com_ptr<IServiceProvider> services;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    if (command == "events") {
        // {570F18A0-0E4E-410F-9719-1A091D9180A0}
        constexpr GUID switch_kind = EVENT_OnchannelSwitch;
        return ryn_client::for_each_event(*services, [&](const _EVENT& event) {
            if (IsEqualGUID(event.Kind, switch_kind)) {
                std::printf("switch ");
                for (ULONG i = 0; event.Data && i < event.Size; ++i)
                    std::printf("%02x", event.Data[i]);
                std::printf("\n");
            }
        });
    }
    com_ptr<ISubnetManager> manager;
    if (HRESULT hr = services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);

    if (command == "populate") {
        if (HRESULT hr = manager->Populate(); FAILED(hr))
            return fail("Populate", hr);
        std::printf("ok\n");
        return 0;
    }
    const ULONG address = address_of(argv[3]);
    const ULONG mask = address_of(argv[4]);
    com_ptr<IOnchannelSubnet> subnet;
    if (command == "create") {
        SUBNETINIT init{};
        init.Address = {address, mask};
        com_ptr<IManagedSubnet> created;
        if (HRESULT hr = manager->CreateSubnet(&init, created.put()); FAILED(hr))
            return fail("CreateSubnet", hr);
        if (HRESULT hr =
                created->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, subnet.put_void());
            FAILED(hr))
            return fail("CreateExtension", hr);
        std::printf("ok\n");
        return 0;
    }
    com_ptr<IManagedSubnet> found;
    if (HRESULT hr = manager->FindSubnet(address, mask, found.put()); FAILED(hr))
        return fail("FindSubnet", hr);
    if (HRESULT hr = found->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, subnet.put_void());
        FAILED(hr))
        return fail("FindExtension", hr);

    if (command == "state") {
        IBS_SUBNET_STATE state{};
        if (HRESULT hr = subnet->GetState(&state); FAILED(hr))
            return fail("GetState", hr);
        std::printf("type %ld status %ld power %d bitrate %ld\n", static_cast<long>(state.Current.Type),
                    static_cast<long>(state.Current.Status), state.Home.Power,
                    static_cast<long>(state.Home.BitRate));
        free_home(state.Home);
        CoTaskMemFree(state.Current.Extra.Data);
        release(state.Current.Demodulator);
        release(state.Modulator);
        return 0;
    }
    if (command == "clear") {
        if (HRESULT hr = subnet->ClearFailure(); FAILED(hr))
            return fail("ClearFailure", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "revert") {
        if (HRESULT hr = subnet->RevertUplink(); FAILED(hr))
            return fail("RevertUplink", hr);
        std::printf("ok\n");
        return 0;
    }
    IBS_SUBNET_DATA data{};
    if (HRESULT hr = subnet->GetPolicy(&data); FAILED(hr))
        return fail("GetPolicy", hr);
    if (command == "home") {
        data.Home.BitRate = std::atol(argv[5]);
    } else {
        release(data.Modulator);
        release(data.Home.Modulator);
        release(data.Home.Demodulator);
        if (HRESULT hr =
                bind_item(name, argv[5], IID_IKwsIbModulator, reinterpret_cast<void**>(&data.Modulator));
            FAILED(hr))
            return fail("BindToObject modulator", hr);
        data.Home.Modulator = data.Modulator;
        data.Home.Modulator->AddRef();
        if (HRESULT hr = bind_item(name, argv[6], IID_IKwsDemodulator,
                                   reinterpret_cast<void**>(&data.Home.Demodulator));
            FAILED(hr))
            return fail("BindToObject demodulator", hr);
        data.Home.Frequency = std::atoll(argv[7]);
        data.Home.BitRate = std::atol(argv[8]);
        // An RT3180 carrier's extra block: ':', modulation 1, code rate 1, FEC type 1.
        CoTaskMemFree(data.Home.Extra.Data);
        data.Home.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(4));
        if (!data.Home.Extra.Data)
            return fail("CoTaskMemAlloc", E_OUTOFMEMORY);
        const BYTE extra[4] = {':', 1, 1, 1};
        std::memcpy(data.Home.Extra.Data, extra, sizeof extra);
        data.Home.Extra.Size = sizeof extra;
        data.Policy.EnablePelp = 1;
    }
    HRESULT hr = subnet->SetPolicy(&data);
    free_home(data.Home);
    free_policy(data.Policy);
    release(data.Modulator);
    for (ULONG i = 0; data.DomainExtras && i < data.DomainExtraCount; ++i) {
        release(data.DomainExtras[i].Provider);
        CoTaskMemFree(data.DomainExtras[i].Extra.Data);
    }
    CoTaskMemFree(data.DomainExtras);
    if (FAILED(hr))
        return fail("SetPolicy", hr);
    std::printf("ok\n");
    return 0;
}
