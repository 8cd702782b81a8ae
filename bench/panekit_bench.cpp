// panekit's instance UI lookup. QueryInstanceUI on objects whose caches live (the tree, list and status
// columns ask every object many times), beside its anchor, a bare hash lookup of the same identity
// pointers; and instance UIs built for 10,000 in-process objects. The lookup plug-in of panekit's tests
// supplies the parts (a class part and a category part per object).
#include "bench_support.h"

#include <panekit/testing/test_plugin_ids.h>

#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>

#include <krx/com/ptr.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/text.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

// Every allocation of the process is counted: a lookup on a cached object makes none. GCC takes the
// replaced operators for a mismatch with free, which they pair with malloc themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using krx::com::com_ptr;

constexpr int objects = 10000;

void init_once() {
    static bool done = [] {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        std::u16string path = krx::platform::to_utf16(KRX_LOOKUP_PLUGIN);
        RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
        return InitPanekit() == S_OK;
    }();
    (void)done;
}

std::vector<com_ptr<IUnknown>> make_objects() {
    std::vector<com_ptr<IUnknown>> made;
    made.reserve(objects);
    for (int i = 0; i < objects; ++i)
        made.push_back(panekit::testing::fake_object::make(panekit_test::plain_class));
    return made;
}

void BM_QueryInstanceUI_cached(benchmark::State& state) {
    init_once();
    auto all = make_objects();
    std::vector<com_ptr<ui::IInformation>> held(objects); // keeps every cache
    for (int i = 0; i < objects; ++i)
        QueryInstanceUI(all[i].get(), ui::IID_IInformation, held[i].put_void());
    std::size_t i = 0;
    long before = allocations.load();
    for (auto _ : state) {
        ui::IInformation* information = nullptr;
        QueryInstanceUI(all[i].get(), ui::IID_IInformation, reinterpret_cast<void**>(&information));
        information->Release();
        i = (i + 1) % objects;
    }
    state.counters["allocations_per_lookup"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryInstanceUI_cached);

// The anchor: a hash table from the same identity pointers, looked up in the same order.
void BM_bare_hash_lookup(benchmark::State& state) {
    auto all = make_objects();
    std::unordered_map<IUnknown*, void*> index;
    for (auto& o : all)
        index.emplace(o.get(), o.get());
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = index.find(all[i].get());
        benchmark::DoNotOptimize(it->second);
        i = (i + 1) % objects;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bare_hash_lookup);

// Instance UIs for 10,000 new objects, each built once and released again.
void BM_build_instance_uis_10000(benchmark::State& state) {
    init_once();
    for (auto _ : state) {
        state.PauseTiming();
        auto all = make_objects();
        std::vector<com_ptr<ui::IInformation>> held(objects);
        state.ResumeTiming();
        for (int i = 0; i < objects; ++i)
            QueryInstanceUI(all[i].get(), ui::IID_IInformation, held[i].put_void());
        state.PauseTiming();
        held.clear();
        all.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_build_instance_uis_10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "panekit-bench");
}
