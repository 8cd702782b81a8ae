// Circuits: set-up and revert cycles of one circuit through the circuit manager, its channel worker and
// the real out-of-band manager (with the tests' stand-in satellite and a driver double that answers at
// once), beside the raw work they cannot avoid: the same two crossed switches called on the out-of-band
// manager directly.
#include "bench_support.h"

#include <channel_store.h>
#include <manager.h>
#include <offchannel_fakes.h>
#include <service.h>

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <subnet/subnet.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <benchmark/benchmark.h>

#include <map>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using namespace offchannel_test;

constexpr LONGLONG GHz = 1000000000;
const CLSID CLSID_SubnetService = {
    0xA7F8F576, 0x7FDB, 0x4C02, {0xB2, 0xC0, 0x03, 0xB6, 0xC9, 0x57, 0xAF, 0x97}};
const CLSID CLSID_OffchannelService = {
    0x09FC915F, 0xB14F, 0x44FC, {0xB0, 0x6A, 0xD7, 0xED, 0xEB, 0x61, 0x6A, 0x3A}};

// An enumerator over a single item, which it hands out once until Reset.
class circuits_enum : public CComObjectRootEx<CComMultiThreadModel>, public IEnumUnknown {
public:
    BEGIN_COM_MAP(circuits_enum)
    COM_INTERFACE_ENTRY(IEnumUnknown)
    END_COM_MAP()
    HRESULT Next(ULONG celt, IUnknown** items, ULONG* fetched) override {
        ULONG n = 0;
        if (celt > 0 && !done) {
            // The caller owns the reference it receives, so the item gets one more while the
            // enumerator keeps its own.
            items[0] = item.get();
            item->AddRef();
            n = 1;
            done = true;
        }
        if (fetched)
            *fetched = n;
        // S_OK means that the full number was delivered. The first Next(1) returns one item and
        // S_OK, the second none and S_FALSE; a first Next(4) returns one item and S_FALSE.
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        done = false;
        return S_OK;
    }
    HRESULT Clone(IEnumUnknown**) override { return E_NOTIMPL; }
    com_ptr<IUnknown> item;
    bool done = false;
};

// A unit with one modulator and one demodulator. Each Enum call makes a new enumerator, so two
// callers don't disturb each other's position.
class circuits_unit : public CComObjectRootEx<CComMultiThreadModel>, public IKwsUnit {
public:
    BEGIN_COM_MAP(circuits_unit)
    COM_INTERFACE_ENTRY(IKwsUnit)
    END_COM_MAP()
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT EnumModulators(IEnumUnknown** items) override { return make(modulator, items); }
    HRESULT EnumDemodulators(IEnumUnknown** items) override { return make(demodulator, items); }
    com_ptr<IUnknown> modulator;
    com_ptr<IUnknown> demodulator;

private:
    static HRESULT make(const com_ptr<IUnknown>& item, IEnumUnknown** items) {
        auto e = make_object<circuits_enum>();
        e->item = item;
        *items = e.get();
        // This reference is the caller's; the one held by e ends when the function returns.
        e->AddRef();
        return S_OK;
    }
};

// A subnet manager in which FindNode alone does real work: it maps a node address to one of the
// units the fixture entered. The other methods either succeed without effect or return E_NOTIMPL.
class circuits_subnets : public CComObjectRootEx<CComMultiThreadModel>, public ISubnetManager {
public:
    BEGIN_COM_MAP(circuits_subnets)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT ReadData(MANAGERDATA*) override { return S_OK; }
    HRESULT WriteData(MANAGERDATA*) override { return S_OK; }
    HRESULT EnumSubnets(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT QuerySubnet(ULONG, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT FindSubnet(ULONG, ULONG, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT CreateSubnet(SUBNETINIT*, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT FindNode(ULONG node, REFIID iid, void** object) override {
        *object = nullptr;
        // An unknown address returns E_FAIL with the output already null. For a known one
        // QueryInterface decides whether the unit supports the interface and adds the caller's
        // reference.
        auto at = units.find(node);
        return at == units.end() ? E_FAIL : at->second->QueryInterface(iid, object);
    }
    HRESULT Populate() override { return S_OK; }
    HRESULT FindPath(ULONG, ULONG, IEnumUnknown**) override { return E_NOTIMPL; }
    std::map<ULONG, com_ptr<circuits_unit>> units;
};

// The server's site; redundant updates are taken and dropped, from any thread.
class circuits_site : public fake_site {
public:
    HRESULT SendRedundantUpdate(ULONG, BYTE*) override { return S_OK; }
};

// One circuit between a hub unit (10.0.0.1) and a remote unit (10.1.0.1), both out-of-band configured.
class circuits_world {
public:
    // Builds the parts in the order of their dependence: the site with its provider, the
    // out-of-band manager, the two units, and the circuit manager last, once the provider lists
    // both services it can look up through the site.
    circuits_world() {
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // The store lasts for the whole program while a world is built for each call of a
        // benchmark function, so settings kept by an earlier world are deleted first.
        system.delete_key(u"Offchannel", false);
        system.delete_key(u"Trunkwise", false);
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        world.satellite->visible = {{14 * GHz, 14 * GHz + 500000000}};
        offchannel = make_object<offchannel::COffchannelManager>();
        offchannel->Initialize(site.get());
        // Pass 1 makes the hub unit and pass 2 the remote one, so they end up at indexes 0 and 1
        // of the two vectors, where raw() expects them.
        for (unsigned n = 1; n <= 2; ++n) {
            modulators.push_back(world.modulator(n));
            demodulators.push_back(world.demodulator(n));
            OBS_CHANNEL_CONFIG config{1, modulators.back().get(), 64000, -1000, {}};
            offchannel->SetModulatorConfig(&config);
            auto unit = make_object<circuits_unit>();
            unit->modulator = com_ptr<IUnknown>(static_cast<IKwsModulator*>(modulators.back().get()));
            unit->demodulator = com_ptr<IUnknown>(static_cast<IKwsDemodulator*>(demodulators.back().get()));
            subnets->units[n == 1 ? 0x0A000001u : 0x0A010001u] = unit;
        }
        provider->add(CLSID_SubnetService, static_cast<ISubnetManager*>(subnets.get()));
        provider->add(CLSID_OffchannelService, static_cast<IOffchannelManager*>(offchannel.get()));
        circuits = make_object<trunkwise::CTrunkwiseService>();
        circuits->Initialize(site.get());
        circuits->Load();
        circuits->Bind(nullptr);
        // The two addresses are the keys entered in subnets->units above, so FindNode can resolve
        // both ends of the circuit.
        TRUNKWISE_CHANNEL channel{
            1, const_cast<WCHAR*>(u"bench"), TRUNKWISE_STATUS_IDLE, 0x0A000001, 0x0A010001, 256000, 5, 1};
        circuits->CreateChannel(&channel);
    }
    ~circuits_world() {
        // The circuit manager is shut down first because it sends its switches to the out-of-band
        // manager, which has to be working until then.
        circuits->Unload();
        circuits->Unbind();
        circuits->Terminate();
        offchannel->Unload();
        offchannel->Terminate();
        // The channel store is a singleton that outlives this object; without the clear the next
        // world would start with this one's channels.
        offchannel::channel_store::instance().clear();
    }

    LONG status() {
        // Zeroed, so that Name is null and can be passed to CoTaskMemFree even if the call fills
        // in nothing. A returned name belongs to the caller.
        TRUNKWISE_CHANNEL channel{};
        circuits->GetChannel(1, &channel);
        CoTaskMemFree(channel.Name);
        return channel.Status;
    }
    // Polls until the circuit reaches the wanted status and returns false once it shows one that
    // is not on the way there.
    bool settle(LONG wanted) {
        for (;;) {
            const LONG now = status();
            if (now == wanted)
                return true;
            // Besides busy, the opposite resting status is tolerated (1 when 3 is wanted,
            // otherwise 3), because it can still be read before the worker has begun the change.
            if (now != TRUNKWISE_STATUS_BUSY && now != (wanted == 3 ? 1 : 3))
                return false;
            // Yields rather than sleeps, so a sleep interval isn't added to the measured cycle.
            std::this_thread::yield();
        }
    }

    // The request the circuit manager sends, called directly.
    HRESULT raw(LONG flags) {
        // The pair is crossed: the hub's modulator goes to the remote demodulator and the remote
        // modulator to the hub's. Both pointers and the items are locals, which stay valid until
        // ExecuteSwitch returns.
        IKwsDemodulator* remote = demodulators[1].get();
        IKwsDemodulator* hub = demodulators[0].get();
        OBS_CHANNEL items[2]{};
        for (OBS_CHANNEL& item : items) {
            item.Type = 2;
            item.Flags = flags;
            item.Settings.BitRate = 256000;
        }
        items[0].Modulator = modulators[0].get();
        items[0].Demodulators = {1, &remote};
        items[1].Modulator = modulators[1].get();
        items[1].Demodulators = {1, &hub};
        OBS_CHANNEL_ARRAY request{2, items};
        return offchannel->ExecuteSwitch(&request);
    }

    // Members are destroyed in reverse order, so the managers and the units go before the site,
    // the provider and the fakes they were given.
    fakes world;
    com_ptr<circuits_site> site = make_object<circuits_site>();
    com_ptr<fake_object_service> provider = make_object<fake_object_service>();
    com_ptr<circuits_subnets> subnets = make_object<circuits_subnets>();
    com_ptr<offchannel::COffchannelManager> offchannel;
    com_ptr<trunkwise::CTrunkwiseService> circuits;
    std::vector<com_ptr<fake_modulator>> modulators;
    std::vector<com_ptr<fake_demodulator>> demodulators;
};

// One cycle: SetupChannel, active, RevertChannel, idle.
void circuits_set_up_and_revert(benchmark::State& state) {
    // Built once, outside the timing. Each cycle ends idle again, so the next one starts from the
    // same state.
    circuits_world w;
    for (auto _ : state) {
        w.circuits->SetupChannel(1);
        if (!w.settle(TRUNKWISE_STATUS_ACTIVE)) {
            state.SkipWithError("set-up failed");
            break;
        }
        w.circuits->RevertChannel(1);
        if (!w.settle(TRUNKWISE_STATUS_IDLE)) {
            state.SkipWithError("revert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Part of the work runs on the channel worker's thread, which the CPU time of this thread would
// leave out.
BENCHMARK(circuits_set_up_and_revert)->UseRealTime();

// The anchor: the two switches of a cycle on the out-of-band manager itself.
void circuits_raw_switch_pair(benchmark::State& state) {
    circuits_world w;
    for (auto _ : state) {
        // The second switch is sent only if the first succeeded; a failure of either ends the run
        // with an error instead of a figure.
        if (FAILED(w.raw(7)) || FAILED(w.raw(6))) {
            state.SkipWithError("switch failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(circuits_raw_switch_pair)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The multithreaded apartment lets the benchmark thread and the worker call the same objects
    // directly. No set-up steps are passed on, since each benchmark builds its own circuits_world.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return bench_support::run_on_scratch_store(argc, argv, "circuits");
}
