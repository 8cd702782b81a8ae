// Speed of slot placement on a satellite with 10,000 slots in 10 pools: best fit rebuilt from the lists (free
// space, visibility, choice), its free-space step alone, best fit over the free ranges the pools keep, the
// keeping itself (a slot placed and taken off again, a pool made again), a specific allocation's
// containment and conflict check, and as the anchor one plain pass over the same slots. Figures are
// placements per second (items/s).
#include <bandwidth/slot_allocator.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace bandwidth::allocation;

constexpr std::int64_t MHz = 1000000;

// One transponder of 10 pools of 36 MHz; each pool holds 1,000 slots of 10 to 30 kHz in every state, in
// random list order, some touching, a few overlapping.
const allocation_space& crowded_satellite() {
    static const allocation_space space = [] {
        std::mt19937 random(7);
        allocation_space s;
        s.transponders.push_back({{0, 400 * MHz}, {}});
        for (int p = 0; p < 10; ++p) {
            pool_space pool{{p * 40 * MHz, p * 40 * MHz + 36 * MHz}, {}};
            std::int64_t at = pool.range.base;
            for (int k = 0; k < 1000; ++k) {
                std::int64_t width = 10000 + static_cast<std::int64_t>(random() % 20001);
                std::int64_t gap = static_cast<std::int64_t>(random() % 4) * 5000 - 2000;
                at += gap < 0 ? 0 : gap;
                pool.slots.push_back({{at, at + width}, static_cast<slot_state>(random() % 4), nullptr});
                at += width;
            }
            std::shuffle(pool.slots.begin(), pool.slots.end(), random);
            s.transponders[0].pools.push_back(std::move(pool));
        }
        return s;
    }();
    return space;
}

const std::vector<frequency_range> visibility{{0, 150 * MHz}, {160 * MHz, 400 * MHz}};

void best_fit_10000_slots(benchmark::State& state) {
    const allocation_space& space = crowded_satellite();
    const best_fit_request request{static_cast<std::int64_t>(state.range(0)),
                                   static_cast<std::int64_t>(state.range(0)), visibility, nullptr};
    const allocation_parameters parameters{0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(best_fit(space, request, parameters));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(best_fit_10000_slots)->Arg(5000)->Arg(2 * MHz);

// The pools' free ranges as the satellite keeps them, made once.
const std::vector<pool_free_ranges>& kept_free_ranges() {
    static const std::vector<pool_free_ranges> kept = [] {
        std::vector<pool_free_ranges> pools;
        for (const pool_space& pool : crowded_satellite().transponders[0].pools)
            pools.emplace_back(pool);
        return pools;
    }();
    return kept;
}

std::vector<kept_pool> kept_pools(const std::vector<pool_free_ranges>& kept) {
    std::vector<kept_pool> pools;
    for (std::size_t p = 0; p < kept.size(); ++p)
        pools.push_back({{0, p}, &kept[p]});
    return pools;
}

void best_fit_kept_10000_slots(benchmark::State& state) {
    const std::vector<kept_pool> pools = kept_pools(kept_free_ranges());
    const best_fit_request request{static_cast<std::int64_t>(state.range(0)),
                                   static_cast<std::int64_t>(state.range(0)), visibility, nullptr};
    const allocation_parameters parameters{0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(best_fit(pools, request, parameters));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(best_fit_kept_10000_slots)->Arg(5000)->Arg(2 * MHz);

// A placement as the satellite makes it, and its free: the best fit over the kept ranges, the new slot
// spliced into its pool's pieces, and taken off again.
void place_and_free_kept_10000_slots(benchmark::State& state) {
    std::vector<pool_free_ranges> kept = kept_free_ranges();
    const std::vector<kept_pool> pools = kept_pools(kept);
    const best_fit_request request{5000, 5000, visibility, nullptr};
    const allocation_parameters parameters{0, 0};
    for (auto _ : state) {
        const placement where = best_fit(pools, request, parameters);
        pool_free_ranges& pool = kept[where.pool.pool];
        pool.append(where.range);
        pool.erase(pool.slot_count() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(place_and_free_kept_10000_slots);

// What a free from the middle of a list costs the next placement: one pool of 1,000 slots made again.
void pool_made_again_1000_slots(benchmark::State& state) {
    const pool_space& pool = crowded_satellite().transponders[0].pools[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(pool_free_ranges(pool));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pool_made_again_1000_slots);

void free_space_10000_slots(benchmark::State& state) {
    const allocation_space& space = crowded_satellite();
    for (auto _ : state)
        benchmark::DoNotOptimize(free_space(space));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(free_space_10000_slots);

void specific_allocation_10000_slots(benchmark::State& state) {
    const allocation_space& space = crowded_satellite();
    const frequency_range range{364 * MHz, 364 * MHz + 20000};
    for (auto _ : state)
        benchmark::DoNotOptimize(allocate_specific(space, range, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(specific_allocation_10000_slots);

// The anchor: one pass that reads every slot's range and state, nothing more.
void anchor_read_10000_slots(benchmark::State& state) {
    const allocation_space& space = crowded_satellite();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const transponder_space& t : space.transponders)
            for (const pool_space& p : t.pools)
                for (const slot_space& s : p.slots)
                    sum += width(s.range) + static_cast<int>(s.state);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(anchor_read_10000_slots);

// What the module pays to build the picture from its lists before each placement.
void anchor_copy_10000_slots(benchmark::State& state) {
    const allocation_space& space = crowded_satellite();
    for (auto _ : state) {
        allocation_space copy = space;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(anchor_copy_10000_slots);

} // namespace

BENCHMARK_MAIN();
