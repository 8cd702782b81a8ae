// The guaranteed-bandwidth plan over a satellite with 1,000 remote antennas and 2,000 free ranges: the pure
// core, beside an anchor that only copies what the plan must write (each remote's list of the others'
// slots), and the same plan through the property on the real bandwidth module (its antennas read and
// written, the walk to each remote's in-band subnet), with the tests' stand-ins behind the antennas. The
// module runs over a scratch store. Figures are plans per second.
#include "manager.h"
#include "property.h"

#include <inband_fakes.h>
#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <reserva/plan.h>
#include <win/objbase.h>
#include <win/text.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

// The unit constants are 64-bit, so a product such as 14000 * MHz is worked out in 64 bits;
// 14,000,000,000 would not fit a 32-bit int.
constexpr std::int64_t MHz = 1000000;
constexpr std::int64_t kHz = 1000;
constexpr int remote_count = 1000;
constexpr int range_count = 2000;

// Free ranges of 1 MHz, 0.5 MHz apart, from 14 GHz.
reserva::frequency_range free_range(int i) {
    // Each range starts 1.5 MHz above the one before: range 0 is 14000 to 14001 MHz, range 1 is
    // 14001.5 to 14002.5 MHz, and range 1999 ends at 16999.5 MHz. The last one must stay below
    // 17000 MHz, the top of the transponder the fixture creates, so a larger range_count needs a
    // wider transponder too.
    const std::int64_t base = 14000 * MHz + i * 1500 * kHz;
    return {base, base + MHz};
}

// Modes 1, 2, 3 in turn; every remote's slot 100 kHz.
std::int32_t mode_of(int i) {
    // Remotes 0, 1 and 2 get modes 1, 2 and 3, and remote 3 starts again at 1, so of 1,000 remotes
    // 334 have mode 1 and 333 each of the others.
    return 1 + i % 3;
}

reserva::plan_input core_input() {
    reserva::plan_input input;
    // The ranges go in from the highest to the lowest, so the input is in descending order and
    // sorting by base has real work to do.
    for (int i = 0; i < range_count; ++i)
        input.free.push_back(free_range(range_count - 1 - i));
    // Every remote sees 13 to 18 GHz, which covers all the free ranges, so visibility rules out
    // none of them.
    for (int i = 0; i < remote_count; ++i)
        input.remotes.push_back(
            {mode_of(i), {{13000 * MHz, 18000 * MHz}}, static_cast<std::uint32_t>(100 * kHz)});
    input.pri_reserved = static_cast<std::int32_t>(10 * MHz);
    return input;
}

void plan_pure_core(benchmark::State& state) {
    // The input is built once, outside the timed loop, and is const, so each iteration plans from
    // the same data.
    const reserva::plan_input input = core_input();
    for (auto _ : state) {
        reserva::plan_result result = reserva::make_plan(input);
        benchmark::DoNotOptimize(result.cir_reserved);
    }
    // One iteration is one plan, so items per second reads as plans per second.
    state.SetItemsProcessed(state.iterations());
}
// UseRealTime bases the rate on wall-clock time instead of the CPU time of the benchmark's thread.
BENCHMARK(plan_pure_core)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: sort the free ranges once, and give each planned remote a copy of the others' slots.
void anchor_restriction_copies(benchmark::State& state) {
    const reserva::plan_input input = core_input();
    // This plan is made before the timing starts; it only supplies realistic slots to copy.
    reserva::plan_result planned = reserva::make_plan(input);
    std::vector<reserva::frequency_range> slots;
    // A remote may have no slot in the result, so just the filled entries are collected.
    for (const auto& slot : planned.slots)
        if (slot)
            slots.push_back(*slot);
    for (auto _ : state) {
        // The sort works in place, so each iteration needs its own copy. Sorting one shared vector
        // would meet the descending order in the first iteration and sorted data from then on.
        std::vector<reserva::frequency_range> free = input.free;
        std::sort(free.begin(), free.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
        std::size_t total = 0;
        // Each copy holds the whole slot list, the remote's own slot included. With a slot for
        // every remote that makes 1,000 x 1,000 ranges copied per iteration.
        for (int i = 0; i < remote_count; ++i) {
            std::vector<reserva::frequency_range> copy(slots);
            // The sum of the sizes is handed to DoNotOptimize below, which ties the copies to a
            // result that is used.
            total += copy.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(anchor_restriction_copies)->Unit(benchmark::kMillisecond)->UseRealTime();

// A satellite with 2,000 pools as its free ranges and 1,000 remote antennas, each with an up-converter
// whose modulator lies in a subnet with an in-band extension; the property created on it.
struct satellite_fixture {
    satellite_fixture() {
        // KRX_ROOT must be set in the environment, because std::string cannot be built from a null
        // pointer.
        const std::u16string path = krx::platform::to_utf16(std::string(std::getenv("KRX_ROOT")) + "/");
        {
            krx::registry::_key key;
            key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
            key.set_value(krx::registry::install_path_value, path.c_str());
        }
        krx::registry::set_module_name(u"Bandwidth");
        auto services = make_object<krx::modulekit::testing::fake_object_service>();
        // The service is added and the table put on the site before Initialize passes the site on,
        // so the manager meets a complete site.
        services->add(reserva_test::SID_OnchannelManager, make_object<reserva_test::inband_manager>().get());
        site->object_service = services;
        manager = make_object<bandwidth::CBandwidthManager>();
        manager->Initialize(site.get());
        com_ptr<IUnknown> factory;
        krx::com::class_object_of<reserva::CReservaProperty>(IID_IUnknown, factory.put_void());
        // From here on, creating an object by this CLSID inside the process reaches the class
        // above without a registry entry. It has to come before the CreateObject call at the end
        // of the constructor; the cookie is kept for the destructor to revoke it.
        CoRegisterClassObject(reserva::CLSID_ReservaProperty, factory.get(), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);

        SATELLITEDATA satellite_data{};
        // The data structures take writable string pointers, hence the casts; the literals behind
        // them must not be written to.
        satellite_data.Name = const_cast<LPWSTR>(u"bench");
        satellite_data.Operator = const_cast<LPWSTR>(u"op");
        satellite_data.Contact = const_cast<LPWSTR>(u"c");
        manager->CreateSatellite(&satellite_data, satellite.put());
        TRANSPONDERDATA transponder_data{const_cast<LPWSTR>(u"t1"), RANGE{14000 * MHz, 17000 * MHz}, 0, 0};
        com_ptr<ITransponder> transponder;
        satellite->CreateTransponder(&transponder_data, transponder.put());
        for (int i = 0; i < range_count; ++i) {
            const reserva::frequency_range r = free_range(i);
            POOLDATA pool_data{RANGE{r.base, r.top}};
            com_ptr<IPool> pool;
            transponder->CreatePool(&pool_data, pool.put());
        }
        // The antenna data holds a pointer to this array, so it is declared outside the loop and
        // lives through every CreateAntenna call.
        RANGE visible[] = {{13000 * MHz, 18000 * MHz}};
        for (int i = 0; i < remote_count; ++i) {
            ANTENNADATA antenna_data{const_cast<LPWSTR>(u"remote"), const_cast<LPWSTR>(u"op"),
                                     const_cast<LPWSTR>(u"c"),      0,
                                     RANGEARRAY{1, visible},        RANGEARRAY{0, nullptr}};
            com_ptr<IAntenna> antenna;
            satellite->CreateAntenna(&antenna_data, antenna.put());
            UPCONVERTERDATA up_data{const_cast<LPWSTR>(u"up"), 1, 70 * MHz, 14000 * MHz, 36 * MHz, 0};
            com_ptr<IUpConverter> up;
            antenna->CreateUpConverter(&up_data, up.put());
            auto modulator = make_object<reserva_test::remote_modulator>();
            auto subnet = make_object<reserva_test::inband_subnet>();
            subnet->minimum_bit_rate = static_cast<LONG>(100 * kHz);
            // Modulator and subnet are linked in both directions before the modulator is inserted,
            // so the path from up-converter to modulator to subnet is whole once the antenna has
            // it.
            subnet->modulator = modulator.get();
            modulator->in_subnet = static_cast<IManagedSubnet*>(subnet.get());
            up->InsertModulator(modulator.get());
            com_ptr<IProperties> properties;
            antenna->QueryInterface(IID_IProperties, properties.put_void());
            std::int32_t mode = mode_of(i);
            // The property takes raw bytes with a size, here the four bytes of a 32-bit mode.
            properties->SetValue(reserva::GUID_RemoteMode, sizeof mode, reinterpret_cast<BYTE*>(&mode));
            modulators.push_back(modulator);
            subnets.push_back(subnet);
        }
        satellite->QueryInterface(IID_IProperties, bag.put_void());
        // The property is created after the pools, antennas and modes are in place. The same GUID
        // serves as both arguments here and then as the key for GetObject.
        bag->CreateObject(reserva::CLSID_ReservaProperty, reserva::CLSID_ReservaProperty);
        bag->GetObject(reserva::CLSID_ReservaProperty, IID_IReservaProperty, property.put_void());
    }
    // The pointers into the satellite are let go before the manager is unloaded and terminated,
    // and the class object is revoked last. The remaining members go after this body in reverse
    // order of declaration, so the site outlives the manager.
    ~satellite_fixture() {
        property.reset();
        bag.reset();
        satellite.reset();
        manager->Unload();
        manager->Terminate();
        CoRevokeClassObject(cookie);
    }

    // This initialiser runs before the constructor's body, which already uses the site.
    com_ptr<krx::modulekit::testing::fake_site> site = make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> manager;
    DWORD cookie = 0;
    com_ptr<ISatellite> satellite;
    com_ptr<IProperties> bag;
    com_ptr<IReservaProperty> property;
    std::vector<com_ptr<reserva_test::remote_modulator>> modulators;
    std::vector<com_ptr<reserva_test::inband_subnet>> subnets;
};

void plan_through_the_property(benchmark::State& state) {
    satellite_fixture f;
    LONG region = static_cast<LONG>(10 * MHz);
    for (auto _ : state) {
        // The value alternates, 11 MHz in the first iteration and 10 MHz in the second, so no call
        // repeats the parameters of the call before it.
        region = region == 10 * MHz ? static_cast<LONG>(11 * MHz) : static_cast<LONG>(10 * MHz);
        RESERVA_VALUE_PAIR parameters{1, region};
        // A success code other than S_OK counts as a failure too. SkipWithError does not leave the
        // loop by itself, hence the break.
        if (f.property->SetParameters(&parameters) != S_OK) {
            state.SkipWithError("SetParameters failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(plan_through_the_property)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The first callback enters the multithreaded apartment, registers the proxy library and
    // reports whether that program exited with 0; the second leaves the apartment again.
    return bench_support::run_on_scratch_store(
        argc, argv, "circuits-bench",
        {[] {
             CoInitializeEx(nullptr, COINIT_MULTITHREADED);
             return krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"}).exit_code == 0;
         },
         [] { CoUninitialize(); }});
}
