// Speed of one modem state event on a satellite with 3,000 carriers, each with a modulator and a
// demodulator linked across two antennas: a state that keeps its carrier (recalculation only) and a retune
// that moves a modulator to another carrier and back (links dropped and made again). And a demodulator's
// visibility over 100 transponders. Figures are events (or maps) per second (items/s).
#include <bandwidth/carrier_book.h>
#include <bandwidth/rf_chain.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using bandwidth::carrier_book;
using bandwidth::site_kind;

constexpr std::int64_t MHz = 1000000;
constexpr int carriers = 3000;
constexpr std::int64_t base = 14000 * MHz;

std::int64_t center(int i) {
    return base + static_cast<std::int64_t>(i) * 100000;
}

carrier_book crowded_satellite(std::vector<carrier_book::event>& events) {
    carrier_book book;
    for (int i = 0; i < carriers; ++i) {
        const auto site = static_cast<carrier_book::id>(2 * i + 1);
        book.update(site, site_kind::modulator, 1, center(i), {.bandwidth = 64000}, events);
        book.update(site + 1, site_kind::demodulator, 2, center(i), {.bandwidth = 64000, .ebno = 800},
                    events);
    }
    events.clear();
    return book;
}

void state_keeps_carrier(benchmark::State& state) {
    std::vector<carrier_book::event> events;
    carrier_book book = crowded_satellite(events);
    std::int16_t ebno = 800;
    for (auto _ : state) {
        ebno = static_cast<std::int16_t>(ebno == 800 ? 801 : 800);
        book.update(carriers, site_kind::demodulator, 2, center(carriers / 2),
                    {.bandwidth = 64000, .ebno = ebno}, events);
        events.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(state_keeps_carrier);

void retune_between_carriers(benchmark::State& state) {
    std::vector<carrier_book::event> events;
    carrier_book book = crowded_satellite(events);
    int at = carriers / 2;
    for (auto _ : state) {
        at = at == carriers / 2 ? carriers / 2 + 1 : carriers / 2;
        book.update(carriers - 1, site_kind::modulator, 1, center(at), {.bandwidth = 64000}, events);
        events.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(retune_between_carriers);

void demodulator_visibility(benchmark::State& state) {
    bandwidth::rf::frequency_plan plan;
    plan.translation = 2300 * MHz;
    for (int t = 0; t < 100; ++t)
        plan.transponders.push_back({{base + t * 40 * MHz, base + t * 40 * MHz + 36 * MHz}, 0, 0});
    const bandwidth::rf::converter_steps down{
        .if_reference = 1200 * MHz, .rf_reference = 11700 * MHz + 2000 * MHz, .bandwidth = 4000 * MHz};
    const std::vector<bandwidth::rf::frequency_range> visibility{{11000 * MHz, 16000 * MHz}};
    const std::vector<bandwidth::rf::frequency_range> restrictions{{12000 * MHz, 12100 * MHz}};
    for (auto _ : state) {
        auto result =
            bandwidth::rf::demodulator_visibility({0, 4000 * MHz}, down, plan, {visibility, restrictions});
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(demodulator_visibility);

} // namespace

BENCHMARK_MAIN();
