// The equipment server module: queued deliveries of the manager's events to 1 and 50 sinks, from the fire
// operation to the last sink call, waited for as the manager's stop waits (the module's live events); the
// manager's Backup and Restore of a model of 1,000 nodes.
#include <pel/manager.h>
#include <pel/manager_connection_points.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>

#include "bench_site.h"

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

// The server's side of the manager: nothing but its presence.
using bench_support::bench_site;

constexpr int model_nodes = 1000;

// The manager with a site and a model of 1,000 QX410L nodes on network 1.
struct model_of_nodes {
    model_of_nodes() {
        CComObjectCached<pel::CManager>* made = nullptr;
        CComObjectCached<pel::CManager>::CreateInstance(&made);
        manager = made;
        site = make_object<bench_site>();
        manager->Initialize(site.get());
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        for (int i = 0; i < model_nodes; ++i)
            tarnwick::node::object::create({'4', 0x0A000000u + static_cast<std::uint32_t>(i)}, 1);
    }
    ~model_of_nodes() {
        manager->Unload();
        manager->Terminate();
        tarnwick::wait_for_drained(INFINITE);
    }

    com_ptr<IStream> backup() const {
        com_ptr<IStream> stream;
        CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
        manager->Backup(0, stream.get());
        return stream;
    }

    com_ptr<pel::CManager> manager;
    com_ptr<bench_site> site;
};

std::uint64_t stream_size(IStream* stream) {
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    stream->Seek(none, STREAM_SEEK_CUR, &end);
    return end.QuadPart;
}

void backup_of_1000_nodes(benchmark::State& state) {
    model_of_nodes model;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        com_ptr<IStream> stream = model.backup();
        bytes = stream_size(stream.get());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * model_nodes);
}
BENCHMARK(backup_of_1000_nodes)->Unit(benchmark::kMillisecond);

// Each restore goes into an emptied model, as the server's restore does after Unload; the Unload is not
// timed.
void restore_of_1000_nodes(benchmark::State& state) {
    model_of_nodes model;
    com_ptr<IStream> stream = model.backup();
    for (auto _ : state) {
        state.PauseTiming();
        model.manager->Unload();
        tarnwick::wait_for_drained(INFINITE);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        state.ResumeTiming();
        if (FAILED(model.manager->Restore(0, stream.get())))
            state.SkipWithError("the restore failed");
    }
    tarnwick::model_guard lock;
    if (tarnwick::node::object::count() != model_nodes)
        state.SkipWithError("nodes were lost");
    state.SetItemsProcessed(state.iterations() * model_nodes);
}
BENCHMARK(restore_of_1000_nodes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
