// The bandwidth module's slots as their owners use them, on a scratch store: an allocate-free cycle, the same
// by best fit on a satellite of 5,000 slots, and a reserve-purge-commit cycle (a reservation over another
// owner's committed slot, its purge through that owner's Free, its commit; then both owners' slots made again
// for the next round), with every registry write they make; the binding of a slot's bw: moniker through the
// manager; and the save, load, backup and restore of an inventory of 5,000 slots in 50 pools, bare and with
// property bags (two 16-byte values on every pool, transponder and the satellite, and the test object
// property on the satellite and each transponder), and with property bags and 1,000 placed modems (500 fake
// modulators on an up-converter, 500 fake demodulators on a down-converter). Figures are cycles or bindings
// per second (items/s), or slots per second for the whole-inventory steps. Beside them the raw anchor: as
// many slot keys written straight in the store in one transaction.
#include "inventory.h"
#include "manager.h"
#include "slot.h"
#include "test_modems/fake_modems.h"
#include "test_modems/test_property.h"

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/testing/scratch.h>
#include <modulekit/bind_context.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/bandwidth_moniker.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

// An owner whose Free lets the slot go at once, on the same thread; named by a bw: moniker of its own.
class bench_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                        public IKrxAllocator,
                        public IMonikerSource {
public:
    BEGIN_COM_MAP(bench_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT Free(IKrxAllocated* allocated) override {
        com_ptr<IKwsSlot> slot;
        if (HRESULT hr = allocated->QueryInterface(IID_IKwsSlot, slot.put_void()); FAILED(hr))
            return hr;
        return slot->Free(this);
    }
    HRESULT EnumAllocations(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT GetMoniker(IMoniker** moniker) override {
        com_ptr<ICreateBandwidthMoniker> factory;
        HRESULT hr = CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_ALL, nullptr,
                                      IID_ICreateBandwidthMoniker, factory.put_void());
        return FAILED(hr) ? hr : factory->CreatePoolMoniker(number, moniker);
    }

    std::uint32_t number = 40000;
};

// The host's service provider as a bw: moniker asks it for the manager.
class bench_provider : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    BEGIN_COM_MAP(bench_provider)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return service == CLSID_bandwidthManager ? manager->QueryInterface(iid, object) : E_NOINTERFACE;
    }

    IUnknown* manager = nullptr;
};

// A manager over the scratch store with one satellite, transponder and pool [0, 1 GHz].
struct module_fixture {
    module_fixture() {
        const std::u16string path = krx::platform::to_utf16(std::string(std::getenv("KRX_ROOT")) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"Bandwidth");
        manager = make_object<bandwidth::CBandwidthManager>();
        manager->Initialize(site.get());
        SATELLITEDATA satellite_data{};
        satellite_data.Name = const_cast<LPWSTR>(u"bench");
        manager->CreateSatellite(&satellite_data, satellite.put());
        TRANSPONDERDATA transponder_data{const_cast<LPWSTR>(u"t1"), RANGE{0, 1000000000}, 0, 0};
        satellite->CreateTransponder(&transponder_data, transponder.put());
        POOLDATA pool_data{RANGE{0, 1000000000}};
        transponder->CreatePool(&pool_data, pool.put());
        satellite->QueryInterface(IID_IKwsSlotProvider, provider.put_void());
        mine->number = 40001;
    }
    ~module_fixture() {
        bandwidth::testing::forget_all_fakes();
        satellite.reset();
        transponder.reset();
        pool.reset();
        provider.reset();
        manager->Unload();
        manager->Terminate();
    }

    com_ptr<krx::modulekit::testing::fake_site> site = make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> manager;
    com_ptr<ISatellite> satellite;
    com_ptr<ITransponder> transponder;
    com_ptr<IPool> pool;
    com_ptr<IKwsSlotProvider> provider;
    com_ptr<bench_allocator> mine = make_object<bench_allocator>();
    com_ptr<bench_allocator> other = make_object<bench_allocator>();
};

KWS_SLOT_STATE state_of(IKrxAllocator* owner) {
    return KWS_SLOT_STATE{500000000, 2000000, owner};
}

void allocate_free_cycle(benchmark::State& state) {
    module_fixture f;
    KWS_SLOT_STATE asked = state_of(f.mine.get());
    for (auto _ : state) {
        com_ptr<IKwsSlot> slot;
        if (FAILED(f.provider->AllocateSpecificSlot(&asked, 0, nullptr, slot.put())) ||
            FAILED(slot->Free(f.mine.get()))) {
            state.SkipWithError("the cycle failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allocate_free_cycle)->UseRealTime();

void reserve_purge_commit_cycle(benchmark::State& state) {
    module_fixture f;
    KWS_SLOT_STATE held = state_of(f.other.get());
    KWS_SLOT_STATE asked = state_of(f.mine.get());
    for (auto _ : state) {
        com_ptr<IKwsSlot> theirs, reserved;
        bool done = SUCCEEDED(f.provider->AllocateSpecificSlot(&held, 0, nullptr, theirs.put())) &&
                    SUCCEEDED(f.provider->ReserveSpecificSlot(&asked, reserved.put())) &&
                    SUCCEEDED(reserved->Purge()) && SUCCEEDED(reserved->Commit(f.mine.get())) &&
                    SUCCEEDED(reserved->Free(f.mine.get()));
        if (!done) {
            state.SkipWithError("the cycle failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(reserve_purge_commit_cycle)->UseRealTime();

void bind_slot_moniker(benchmark::State& state) {
    module_fixture f;
    KWS_SLOT_STATE asked = state_of(f.mine.get());
    com_ptr<IKwsSlot> slot;
    f.provider->AllocateSpecificSlot(&asked, 0, nullptr, slot.put());
    const std::uint32_t number = bandwidth::CSlot::from(slot.get())->binding();
    const std::u16string name = u"bw:slot," + krx::platform::to_utf16(std::to_string(number));
    com_ptr<bench_provider> services = make_object<bench_provider>();
    services->manager = static_cast<IBandwidthBinder*>(f.manager.get());
    for (auto _ : state) {
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        com_ptr<IKwsSlot> bound;
        ULONG eaten = 0;
        if (FAILED(CreateKrxBindCtx(static_cast<IServiceProvider*>(services.get()), context.put())) ||
            FAILED(MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put())) ||
            FAILED(moniker->BindToObject(context.get(), nullptr, IID_IKwsSlot, bound.put_void())) ||
            bound.get() != slot.get()) {
            state.SkipWithError("the moniker did not bind to the slot");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    slot->Free(f.mine.get());
}
BENCHMARK(bind_slot_moniker);

// Two value properties and, when asked, the test object property.
void add_properties(IUnknown* owner, bool object) {
    com_ptr<IProperties> bag;
    owner->QueryInterface(IID_IProperties, bag.put_void());
    BYTE bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bag->SetValue(GUID{1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, 16, bytes);
    bag->SetValue(GUID{2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}}, 16, bytes);
    if (object)
        bag->CreateObject(GUID{3, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}}, bandwidth_test::CLSID_TestProperty);
}

// An antenna whose up-converter holds modems / 2 fake modulators and whose down-converter holds the other
// half as fake demodulators, each modulator on a carrier of its own and each demodulator on one of them.
void place_modems(module_fixture& f, int modems) {
    RANGE visible[] = {{1000000000, 3000000000}};
    std::u16string name = u"dish";
    ANTENNADATA antenna_data{name.data(),           name.data(), name.data(), 0, RANGEARRAY{1, visible},
                             RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    f.satellite->CreateAntenna(&antenna_data, antenna.put());
    UPCONVERTERDATA up_data{name.data(), 0, 1000000000, 1500000000, 1000000000, 0};
    com_ptr<IUpConverter> up;
    antenna->CreateUpConverter(&up_data, up.put());
    DOWNCONVERTERDATA down_data{name.data(), 0, 1000000000, 1500000000, 1000000000};
    com_ptr<IDownConverter> down;
    antenna->CreateDownConverter(&down_data, down.put());
    for (int i = 0; i < modems / 2; ++i) {
        const std::int64_t intermediate = 1000000000 + i * 200000;
        auto modulator = bandwidth::testing::make_fake_modulator(static_cast<unsigned>(i));
        KWS_MOD_STATE on_air{};
        on_air.Validity = 0x13;
        on_air.Frequency = intermediate;
        on_air.Bandwidth = 100000;
        on_air.Enable = 1;
        modulator->set_state(on_air);
        up->InsertModulator(modulator.get());
        auto demodulator = bandwidth::testing::make_fake_demodulator(static_cast<unsigned>(i));
        KWS_DEMOD_STATE tuned{};
        tuned.Validity = 0x63;
        tuned.Frequency = intermediate;
        tuned.Bandwidth = 100000;
        tuned.EbN0 = 800;
        demodulator->set_state(tuned);
        down->InsertDemodulator(demodulator.get());
    }
}

// 5 transponders of 10 pools of 100 committed slots each, all owned by f.mine; with property bags when
// asked, and with that many placed modems.
void fill_inventory(module_fixture& f, bool with_properties = false, int modems = 0) {
    if (modems)
        place_modems(f, modems);
    if (with_properties)
        add_properties(f.satellite.get(), true);
    for (std::int64_t t = 1; t <= 5; ++t) {
        const std::int64_t base = 1000000000 + t * 100000000;
        TRANSPONDERDATA transponder_data{const_cast<LPWSTR>(u"t"), RANGE{base, base + 99999999}, 0, 0};
        com_ptr<ITransponder> transponder;
        f.satellite->CreateTransponder(&transponder_data, transponder.put());
        if (with_properties)
            add_properties(transponder.get(), true);
        for (std::int64_t p = 0; p < 10; ++p) {
            const std::int64_t pool_base = base + p * 10000000;
            POOLDATA pool_data{RANGE{pool_base, pool_base + 9999999}};
            com_ptr<IPool> pool;
            transponder->CreatePool(&pool_data, pool.put());
            if (with_properties)
                add_properties(pool.get(), false);
            for (std::int64_t s = 0; s < 100; ++s) {
                RANGE range{pool_base + s * 100000, pool_base + s * 100000 + 50000};
                com_ptr<ISlot> slot;
                f.satellite->AllocateSpecificSlot(f.mine.get(), &range, 1, slot.put());
            }
        }
    }
}

com_ptr<IStream> backup_of(module_fixture& f) {
    IStream* raw = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &raw);
    auto stream = com_ptr<IStream>::attach(raw);
    f.manager->Backup(0, stream.get());
    return stream;
}

void rewind(IStream* stream) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

void save_inventory_of_5000_slots(benchmark::State& state) {
    module_fixture f;
    fill_inventory(f, state.range(0) != 0, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        if (FAILED(f.manager->Save())) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(save_inventory_of_5000_slots)
    ->ArgNames({"properties", "modems"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void unload_and_load_inventory_of_5000_slots(benchmark::State& state) {
    module_fixture f;
    fill_inventory(f, state.range(0) != 0, static_cast<int>(state.range(1)));
    f.satellite.reset();
    f.manager->Save();
    for (auto _ : state) {
        if (FAILED(f.manager->Unload()) || FAILED(f.manager->Load())) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(unload_and_load_inventory_of_5000_slots)
    ->ArgNames({"properties", "modems"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void backup_inventory_of_5000_slots(benchmark::State& state) {
    module_fixture f;
    fill_inventory(f, state.range(0) != 0, static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(backup_of(f));
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(backup_inventory_of_5000_slots)
    ->ArgNames({"properties", "modems"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void unload_and_restore_inventory_of_5000_slots(benchmark::State& state) {
    module_fixture f;
    fill_inventory(f, state.range(0) != 0, static_cast<int>(state.range(1)));
    f.satellite.reset();
    auto stream = backup_of(f);
    for (auto _ : state) {
        rewind(stream.get());
        if (FAILED(f.manager->Unload()) || FAILED(f.manager->Restore(0, stream.get()))) {
            state.SkipWithError("the restore failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(unload_and_restore_inventory_of_5000_slots)
    ->ArgNames({"properties", "modems"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A best fit through the slot provider and its free, on a satellite holding the 5,000 slots: the search over
// the pools' kept free ranges beside the registry writes of the slot. Its anchor is allocate_free_cycle, the
// same cycle with the place given.
void best_fit_free_cycle_on_5000_slots(benchmark::State& state) {
    module_fixture f;
    fill_inventory(f);
    KWS_FREQ_RANGE visible[] = {{1000000000, 1700000000}};
    KWS_SLOT_REQUEST request{20000, 20000, f.mine.get(), KWS_FREQ_MAP{1, visible}};
    for (auto _ : state) {
        com_ptr<IKwsSlot> slot;
        if (FAILED(f.provider->AllocateSlot(&request, nullptr, slot.put())) ||
            FAILED(slot->Free(f.mine.get()))) {
            state.SkipWithError("the cycle failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(best_fit_free_cycle_on_5000_slots)->UseRealTime();

// The raw anchor of the save: the 15,000 values of 5,000 slot keys (three texts each) written straight in
// the registry store, in one transaction. Figures are slots per second.
void raw_anchor_write_5000_slot_keys_in_one_transaction(benchmark::State& state) {
    const std::u16string range = u"14.01GHz-14.012GHz", owner = u"bw:pool,40001", label = u"Committed";
    for (auto _ : state) {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        transaction.begin();
        HKEY slots = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\BandwidthBenchAnchor", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &slots, nullptr);
        for (int i = 0; i < 5000; ++i) {
            HKEY slot = nullptr;
            RegCreateKeyExW(slots, krx::platform::to_utf16(std::to_string(i)).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &slot, nullptr);
            for (const auto& [name, text] : {std::pair{u"Range", &range}, std::pair{u"Allocator", &owner},
                                             std::pair{u"Allocation", &label}})
                RegSetValueExW(slot, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                               static_cast<DWORD>((text->size() + 1) * 2));
            RegCloseKey(slot);
        }
        RegCloseKey(slots);
        if (transaction.commit() != ERROR_SUCCESS) {
            state.SkipWithError("the commit failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(raw_anchor_write_5000_slot_keys_in_one_transaction)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    static com_ptr<IUnknown> monikers;
    static DWORD cookie = 0;
    return bench_support::run_on_scratch_store(
        argc, argv, "bandwidth-bench",
        {[] {
             CoInitializeEx(nullptr, COINIT_MULTITHREADED);
             // The bw: moniker class, which the slots' owners and the binding use, and the bwtest: one of the
             // placed modems, which the restore parses (served by this process's own fakes).
             if (krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"}).exit_code != 0 ||
                 krx::testing::run_program("krxregsvr", {"BandwidthTestModems.dll"}).exit_code != 0)
                 return false;
             bandwidth_test::register_test_property();
             return SUCCEEDED(bandwidth::testing::fake_moniker_class_entry(nullptr).get_class_object(
                        IID_IUnknown, monikers.put_void())) &&
                    SUCCEEDED(CoRegisterClassObject(bandwidth::testing::CLSID_FakeModemMoniker,
                                                    monikers.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                    &cookie));
         },
         [] {
             if (cookie)
                 CoRevokeClassObject(cookie);
             monikers.reset();
             CoUninitialize();
         }});
}
