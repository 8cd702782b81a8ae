// One modem state event through the real modulator site on a satellite that holds 3,000 carriers: a state
// whose bandwidth changes while the carrier stays (the carrier's figures recalculated, its event queued),
// and a retune between two free frequencies (a carrier made and one removed per event). The modems are
// the tests' fake modulators; the module runs over a scratch store. Figures are events per second. And the
// placing of 3,000 modulators through InsertModulator and their removal, beside raw registry writes.
#include "manager.h"
#include "up_converter.h"

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <test_modems/fake_modems.h>
#include <win/objbase.h>
#include <win/text.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

constexpr std::int64_t MHz = 1000000;
constexpr int carrier_count = 3000;

KWS_MOD_STATE on_air(std::int64_t intermediate, INT bandwidth) {
    KWS_MOD_STATE state{};
    state.Validity = 0x13;
    state.Frequency = intermediate;
    state.Bandwidth = bandwidth;
    state.Enable = 1;
    return state;
}

// A satellite with a 500 MHz transponder and an antenna whose up-converter places 3,000 modulators 100 kHz
// apart, each on a carrier of its own, and one more modulator to measure. The sites are put straight into
// the converter's list, without the stored site list that InsertModulator writes.
struct placed_fixture {
    explicit placed_fixture(int placed = carrier_count + 1) {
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
        TRANSPONDERDATA transponder_data{const_cast<LPWSTR>(u"t1"), RANGE{14000 * MHz, 14500 * MHz}, 0, 0};
        com_ptr<ITransponder> transponder;
        satellite->CreateTransponder(&transponder_data, transponder.put());
        RANGE visible[] = {{13000 * MHz, 15000 * MHz}};
        ANTENNADATA antenna_data{const_cast<LPWSTR>(u"dish"), const_cast<LPWSTR>(u"op"),
                                 const_cast<LPWSTR>(u"c"),    0,
                                 RANGEARRAY{1, visible},      RANGEARRAY{0, nullptr}};
        satellite->CreateAntenna(&antenna_data, antenna.put());
        UPCONVERTERDATA up_data{const_cast<LPWSTR>(u"up"), 0, 1000 * MHz, 14000 * MHz, 1000 * MHz, 0};
        antenna->CreateUpConverter(&up_data, up.put());
        auto* converter = static_cast<bandwidth::CUpConverter*>(up.get());
        bandwidth::module_lock lock;
        for (int i = 0; i < placed; ++i) {
            modems.push_back(bandwidth::testing::make_fake_modulator(static_cast<unsigned>(i)));
            modems.back()->set_state(on_air(1000 * MHz + i * 100000, 50000));
            converter->sites().insert(
                converter, modems.back().get(),
                bandwidth::make_site_view(*converter->picture(), converter->host_satellite()));
        }
        if (!modems.empty())
            measured = modems.back();
    }
    ~placed_fixture() {
        {
            bandwidth::module_lock lock;
            static_cast<bandwidth::CUpConverter*>(up.get())->sites().release();
        }
        up.reset();
        antenna.reset();
        satellite.reset();
        manager->Unload();
        manager->Terminate();
        bandwidth::testing::forget_all_fakes();
    }

    com_ptr<krx::modulekit::testing::fake_site> site = make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> manager;
    com_ptr<ISatellite> satellite;
    com_ptr<IAntenna> antenna;
    com_ptr<IUpConverter> up;
    std::vector<com_ptr<bandwidth::testing::fake_modulator>> modems;
    com_ptr<bandwidth::testing::fake_modulator> measured;
};

void state_event_on_the_same_carrier(benchmark::State& state) {
    placed_fixture f;
    INT bandwidth = 50000;
    for (auto _ : state) {
        bandwidth = bandwidth == 50000 ? 60000 : 50000;
        f.measured->set_state(on_air(1300 * MHz, bandwidth));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(state_event_on_the_same_carrier)->UseRealTime();

void state_event_moving_to_a_new_carrier(benchmark::State& state) {
    placed_fixture f;
    std::int64_t intermediate = 1300 * MHz;
    for (auto _ : state) {
        intermediate = intermediate == 1350 * MHz ? 1300 * MHz : 1350 * MHz;
        f.measured->set_state(on_air(intermediate, 50000));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(state_event_moving_to_a_new_carrier)->UseRealTime();

// 3,000 modulators inserted one by one through InsertModulator into an up-converter of an otherwise empty
// satellite, each stored in the converter's site list (one value appended per insert), then taken off
// again from the last (one value deleted per removal). Beside it the raw anchor: the same number of values
// set and deleted one call each straight in the registry store. Figures are inserts and removals per
// second.
void insert_and_remove_3000_modulators(benchmark::State& state) {
    std::vector<com_ptr<bandwidth::testing::fake_modulator>> modems;
    for (int i = 0; i < carrier_count; ++i) {
        modems.push_back(bandwidth::testing::make_fake_modulator(static_cast<unsigned>(i)));
        modems.back()->set_state(on_air(1000 * MHz + i * 100000, 50000));
    }
    placed_fixture f(0);
    for (auto _ : state) {
        for (auto& modem : modems)
            if (FAILED(f.up->InsertModulator(modem.get()))) {
                state.SkipWithError("an insert failed");
                return;
            }
        for (auto modem = modems.rbegin(); modem != modems.rend(); ++modem)
            if (FAILED(f.up->RemoveModulator(modem->get()))) {
                state.SkipWithError("a removal failed");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * 2 * carrier_count);
}
BENCHMARK(insert_and_remove_3000_modulators)->Unit(benchmark::kMillisecond)->UseRealTime();

void raw_anchor_set_and_delete_3000_values(benchmark::State& state) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\BandwidthBenchAnchor", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    std::vector<std::u16string> names;
    for (int i = 1; i <= carrier_count; ++i)
        names.push_back(krx::platform::to_utf16(std::to_string(i)));
    const std::u16string text = u"bwtest:mod,1000";
    for (auto _ : state) {
        for (const auto& name : names)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2));
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            RegDeleteValueW(key, name->c_str());
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations() * 2 * carrier_count);
}
BENCHMARK(raw_anchor_set_and_delete_3000_values)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The bw: moniker class, which the database records' sources use.
    return bench_support::run_on_scratch_store(
        argc, argv, "bandwidth-sites-bench",
        {[] {
             CoInitializeEx(nullptr, COINIT_MULTITHREADED);
             return krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"}).exit_code == 0;
         },
         [] { CoUninitialize(); }});
}
