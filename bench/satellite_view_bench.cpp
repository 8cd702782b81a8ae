// The satellite view: one paint of a satellite of 3,000 carriers and 10,000 slots into an offscreen image,
// beside one plain fill of the same image in the same run; one carrier event applied with its layout; hit
// tests per second over the same scene; the antenna's RF tree with 1,000 modems under 20 converters built and
// laid out (texts measured in the view's font), beside measuring the same texts alone.
#include "qt/satellite_view_canvas.h"
#include "rf_tree_model.h"
#include "satellite_view_model.h"

#include <Bandwidth/bandwidth.h>
#include <win/crt_rand.h>
#include <win/unknwn.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace view = bandwidth_console::view;

// An object of the scene: its identity and nothing else; the scene keeps them to the end of the program.
struct identity final : IUnknown {
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

constexpr int width = 1600;
constexpr int height = 600;
constexpr std::int64_t base = 10'000'000'000;
constexpr std::int64_t transponder_width = 36'000'000;

struct scene {
    std::deque<identity> objects;
    std::vector<CARRIERSTATE> carriers;
    std::vector<TRANSPONDERSTATE> transponders;
    std::deque<std::vector<POOLSTATE>> pools;
    std::deque<std::vector<SLOTSTATE>> slot_lists; // "slots" is a keyword under Qt
    view::model model;

    IUnknown* fresh() { return &objects.emplace_back(); }

    // 20 transponders of 5 pools of 100 slots each; 3,000 carriers spread over them.
    scene() {
        for (int t = 0; t < 20; ++t) {
            const std::int64_t t_base = base + t * (transponder_width + 4'000'000);
            auto& pool_list = pools.emplace_back();
            for (int p = 0; p < 5; ++p) {
                const std::int64_t p_base = t_base + p * 7'000'000;
                auto& slot_list = slot_lists.emplace_back();
                for (int s = 0; s < 100; ++s)
                    slot_list.push_back(SLOTSTATE{
                        fresh(), SLOTDATA{{p_base + s * 60'000, p_base + s * 60'000 + 50'000}, nullptr, 2}});
                pool_list.push_back(POOLSTATE{fresh(), POOLDATA{{p_base, p_base + 6'500'000}},
                                              SLOTARRAY{100, slot_list.data()}});
            }
            transponders.push_back(TRANSPONDERSTATE{
                fresh(), TRANSPONDERDATA{nullptr, {t_base, t_base + transponder_width}, 0, 0},
                POOLARRAY{5, pool_list.data()}});
        }
        for (int c = 0; c < 3000; ++c) {
            const std::int64_t center = base + c * 265'000 + 100'000;
            const SHORT level = static_cast<SHORT>(150 + (c * 37) % 1300);
            carriers.push_back(CARRIERSTATE{fresh(),
                                            CARRIERDATA{center, 200'000, static_cast<SHORT>(level - 100),
                                                        level, static_cast<SHORT>(level + 100)},
                                            {},
                                            {}});
        }
        SATELLITESTATE state{};
        state.Object = fresh();
        state.Transponders = {static_cast<UINT>(transponders.size()), transponders.data()};
        state.Carriers = {static_cast<UINT>(carriers.size()), carriers.data()};
        model.build(state);
        model.resize(width, height, 16);
        model.show_extent();
    }
};

scene& the_scene() {
    static scene* s = new scene; // outlives the benchmarks; never destroyed after main
    return *s;
}

void paint_the_scene(benchmark::State& state) {
    scene& s = the_scene();
    view::offscreen_canvas canvas(width, height);
    const view::random_source random = view::platform_random();
    for (auto _ : state) {
        canvas.paint(s.model, random);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(paint_the_scene)->Unit(benchmark::kMillisecond);

// The raw anchor: one fill of the same image with the paint's fade colour.
void plain_fill(benchmark::State& state) {
    view::offscreen_canvas canvas(width, height);
    for (auto _ : state) {
        canvas.plain_fill();
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(plain_fill)->Unit(benchmark::kMillisecond);

void carrier_event_with_layout(benchmark::State& state) {
    scene& s = the_scene();
    IUnknown* carrier = s.carriers[1500].Object;
    CARRIERDATA data = s.carriers[1500].Data;
    for (auto _ : state) {
        data.AvgEbno = static_cast<SHORT>(data.AvgEbno ^ 1);
        benchmark::DoNotOptimize(s.model.change_carrier(carrier, data));
    }
}
BENCHMARK(carrier_event_with_layout)->Unit(benchmark::kMicrosecond);

void hit_tests(benchmark::State& state) {
    scene& s = the_scene();
    int i = 0;
    for (auto _ : state) {
        const double px = (i * 7919) % width;
        const double py = (i * 104729) % height;
        ++i;
        benchmark::DoNotOptimize(s.model.hit_test(s.model.to_view(px, py)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(hit_tests);

// A modem of the tree: its identity and nothing else.
struct modem final : IKwsModulator {
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKwsModulator)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    HRESULT GetKwsModState(KWS_MOD_STATE*) override { return E_NOTIMPL; }
    HRESULT CalcBandwidthFromBitrate(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcBitrateFromBandwidth(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE*, KWS_POWER_STATE*, SHORT*) override { return E_NOTIMPL; }
};

// 20 up converters of 50 modulators each; every modem named with two status columns, as its UI gives them.
struct antenna_scene {
    std::deque<identity> objects;
    std::deque<modem> modems;
    std::deque<std::vector<IKwsModulator*>> lists;
    std::vector<UPCONVERTERSTATE> ups;
    std::deque<std::u16string> names;
    ANTENNASTATE state{};

    antenna_scene() {
        for (int c = 0; c < 20; ++c) {
            auto& list = lists.emplace_back();
            for (int m = 0; m < 50; ++m)
                list.push_back(&modems.emplace_back());
            UPCONVERTERSTATE up{};
            up.Object = &objects.emplace_back();
            up.Data.Name =
                names.emplace_back(u"Up Converter " + std::u16string(1, char16_t(u'A' + c))).data();
            up.Modulators = {50, list.data()};
            ups.push_back(up);
        }
        state.Object = &objects.emplace_back();
        state.Data.Name = names.emplace_back(u"Dish 1").data();
        state.UpConverters = {20, ups.data()};
    }
};

std::u16string modem_name(IUnknown* m) {
    const auto digit = static_cast<char16_t>(u'0' + reinterpret_cast<std::uintptr_t>(m) / 64 % 10);
    return u"RT3180 Remote 10.9." + std::u16string(1, digit) + u" Mod";
}

int measure(const std::u16string& text) {
    return view::offscreen_canvas::text_width(text);
}

void rf_tree_build_and_layout(benchmark::State& state) {
    static antenna_scene s;
    namespace rf = bandwidth_console::rf_tree;
    rf::model tree(
        [](rf::kind, IUnknown* m) {
            return rf::modem_info{modem_name(m), {u"Transmitting", u"512Kbps"}};
        },
        &measure);
    for (auto _ : state) {
        tree.build(s.state);
        benchmark::DoNotOptimize(tree.extent_height());
    }
    state.counters["passes"] = tree.layout_passes();
}
BENCHMARK(rf_tree_build_and_layout)->Unit(benchmark::kMillisecond);

// The raw anchor: the same 1,021 labels and 2,000 column texts measured once each.
void rf_tree_texts_measured(benchmark::State& state) {
    static antenna_scene s;
    for (auto _ : state) {
        int total = measure(u"Dish 1");
        for (const UPCONVERTERSTATE& up : s.ups) {
            total += measure(up.Data.Name);
            for (UINT m = 0; m < up.Modulators.Count; ++m)
                total += measure(modem_name(up.Modulators.Items[m])) + measure(u"Transmitting") +
                         measure(u"512Kbps");
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(rf_tree_texts_measured)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    view::offscreen_canvas application(1, 1); // the application, before the scene measures anything
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
