// The equipment server module: queued deliveries of the manager's events to 1 and 50 sinks, from the fire
// operation to the last sink call, waited for as the manager's stop waits (the module's live events).
#include <manager_connection_points.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <xolm/core/event.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace {

using krx::com::com_ptr;

class bench_manager : public CComObjectRootGlobalCS,
                      public IConnectionPointContainerImpl<bench_manager>,
                      public pel::IContainerEventsCP<bench_manager> {
public:
    BEGIN_COM_MAP(bench_manager)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(bench_manager)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()
};

std::atomic<std::int64_t> calls{0};

class counting_sink : public CComObjectRootEx<CComMultiThreadModel>, public IContainerEvents {
public:
    BEGIN_COM_MAP(counting_sink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown*, IUnknown*) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT Removed(IUnknown*, IUnknown*) override { return S_OK; }
};

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

// Each iteration fires 100 events and waits until every delivery has run; the items are deliveries.
void queued_deliveries(benchmark::State& state) {
    constexpr int events_per_iteration = 100;
    const auto sink_count = static_cast<int>(state.range(0));
    com_ptr<bench_manager> manager = make_object<bench_manager>();
    com_ptr<IConnectionPoint> point;
    manager->FindConnectionPoint(IID_IContainerEvents, point.put());
    std::vector<com_ptr<counting_sink>> sinks;
    for (int i = 0; i < sink_count; ++i) {
        sinks.push_back(make_object<counting_sink>());
        DWORD cookie = 0;
        point->Advise(sinks.back()->GetUnknown(), &cookie);
    }
    com_ptr<counting_sink> item = make_object<counting_sink>();
    calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < events_per_iteration; ++i)
            manager->fire_Inserted(item->GetUnknown());
        tarnwick::wait_for_drained(INFINITE);
    }
    const std::int64_t expected = state.iterations() * events_per_iteration * sink_count;
    if (calls.load() != expected)
        state.SkipWithError("a delivery was lost");
    state.SetItemsProcessed(expected);
    point.reset();
    manager.reset();
}
BENCHMARK(queued_deliveries)->Arg(1)->Arg(50)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
