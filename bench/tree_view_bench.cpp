// The tree view's rows: expanding a container of 10,000 children in process (every child's name, icon,
// status and child count read, three sinks advised), beside its anchor, the same enumeration in batches of
// 32 with each child's name read and nothing kept. Then the same expansion from the real server over the
// Unix socket (TreeViewBench's folder of 10,000 distinct items, their UI from UiTestPlugin on a UI thread
// bound for remoting), beside its anchor over that connection: the folder's enumeration in batches of 32
// with each child's class id read. Both socket figures count the UI thread's round trips per child (its
// waits for a reply, calls served meanwhile included) and the calls it sent; the figures and the ratios are
// printed at the end.
#include "bench_server.h"
#include "tree_view_bench_module/tree_view_bench_module.h"

#include <krx-ctrls/tree_model.h>
#include <panekit/panekit.h>

#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;

using tree_view_bench::child_count;

// An object that is its own instance UI: a name, no status, and for the container its children.
class bench_object : public CComObjectRootEx<CComSingleThreadModel>,
                     public ui::IInformation,
                     public ui::INode2,
                     public IEnumUnknown {
public:
    BEGIN_COM_MAP(bench_object)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::INode2)
    END_COM_MAP()

    static com_ptr<bench_object> make(std::u16string name) {
        CComObject<bench_object>* made = nullptr;
        CComObject<bench_object>::CreateInstance(&made);
        made->name = std::move(name);
        return com_ptr<bench_object>(made);
    }

    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
        std::copy_n(name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    HRESULT QueryIcon(DWORD, int, int, HICON* icon) override {
        *icon = nullptr;
        return S_FALSE;
    }
    HRESULT GetContainer(IUnknown** container) override {
        *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        *count = static_cast<LONG>(children.size());
        return S_OK;
    }
    HRESULT EnumChildren(DWORD, IEnumUnknown** result) override {
        at = 0;
        *result = static_cast<IEnumUnknown*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && at < children.size()) {
            objects[given] = static_cast<ui::IInformation*>(children[at++].get());
            objects[given++]->AddRef();
        }
        *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumUnknown**) override { return E_NOTIMPL; }

    std::u16string name;
    std::vector<com_ptr<bench_object>> children;
    std::size_t at = 0;
};

class bench_source : public krx_ctrls::instance_ui_source {
public:
    HRESULT query(IUnknown* object, REFIID iid, void** result) override {
        return object->QueryInterface(iid, result);
    }
    HRESULT advise(IUnknown*, IUnknown*, REFIID, DWORD* cookie) override {
        *cookie = 1;
        return S_OK;
    }
    HRESULT unadvise(IUnknown*, REFIID, DWORD) override { return S_OK; }
};

com_ptr<bench_object> make_container() {
    auto container = bench_object::make(u"container");
    for (int i = 0; i < child_count; ++i)
        container->children.push_back(
            bench_object::make(u"child " + std::u16string(1, char16_t(u'a' + i % 26))));
    return container;
}

void BM_expand_10000_children(benchmark::State& state) {
    auto container = make_container();
    bench_source source;
    for (auto _ : state) {
        krx_ctrls::tree_model model(static_cast<ui::IInformation*>(container.get()), source);
        model.expand_row(model.top());
        if (model.top()->children.size() != child_count)
            state.SkipWithError("not every child shown");
        benchmark::DoNotOptimize(model.top());
    }
}
BENCHMARK(BM_expand_10000_children)->Unit(benchmark::kMillisecond);

// The anchor: the same enumeration, each child's name read.
void BM_anchor_enumerate_and_read_names(benchmark::State& state) {
    auto container = make_container();
    for (auto _ : state) {
        com_ptr<IEnumUnknown> children;
        container->EnumChildren(2, children.put());
        std::size_t seen = 0;
        for (;;) {
            IUnknown* batch[32] = {};
            ULONG fetched = 0;
            children->Next(32, batch, &fetched);
            for (ULONG i = 0; i < fetched; ++i) {
                com_ptr<ui::IInformation> information;
                batch[i]->QueryInterface(ui::IID_IInformation, information.put_void());
                WCHAR name[260];
                information->QueryName(0, name, 260);
                benchmark::DoNotOptimize(name[0]);
                batch[i]->Release();
                ++seen;
            }
            if (fetched < 32)
                break;
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_anchor_enumerate_and_read_names)->Unit(benchmark::kMillisecond);

constexpr const char* program = "tree_view_bench";

// The real server with TreeViewBench as its one service, and UiTestPlugin listed for the console side.
bool start_server(bench_support::server& server) {
    if (!server.register_server({"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "TreeViewBench.so"}))
        return false;
    server.set_service(u"TreeViewBench", tree_view_bench::CLSID_TreeViewBench_text);
    return server.list_plugins({"UiTestPlugin.so"}) && server.start_server();
}

// TreeViewBench's folder, a proxy on this (the UI) thread; null when the server is not there.
com_ptr<IUnknown> g_folder;

struct tally {
    double seconds = 0;
    long long runs = 0;
    long long waits = 0;
    unsigned long long calls = 0; // the calls the UI thread sent
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
    double per_child() const {
        return runs ? static_cast<double>(waits) / static_cast<double>(runs * child_count) : 0;
    }
    double calls_per_child() const {
        return runs ? static_cast<double>(calls) / static_cast<double>(runs * child_count) : 0;
    }
};
tally g_socket_expand;
tally g_socket_anchor;

// Times part with the UI thread's waits counted.
template <class Part>
double timed(tally& into, Part&& part) {
    const std::uint64_t calls = krx::remoting::calls_sent();
    bench_support::wait_counter waits;
    const auto begun = std::chrono::steady_clock::now();
    part();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    into.seconds += seconds;
    into.waits += waits.waits();
    into.calls += krx::remoting::calls_sent() - calls;
    ++into.runs;
    return seconds;
}

struct quiet_observer : krx_ctrls::tree_model::observer {
    void rows_inserted(krx_ctrls::tree_row*, std::size_t, std::size_t) override {}
    void rows_removed(krx_ctrls::tree_row*, std::size_t, std::size_t) override {}
    void row_changed(krx_ctrls::tree_row*) override {}
    void show_error(const std::u16string&, const std::u16string&) override { ++errors; }
    int errors = 0;
};

// The rows made and the folder expanded (timed); the rows' release, which lets the sinks go, is not.
void BM_expand_10000_children_over_the_socket(benchmark::State& state) {
    if (!g_folder) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        quiet_observer quiet;
        std::unique_ptr<krx_ctrls::tree_model> model;
        const double seconds = timed(g_socket_expand, [&] {
            // Every child: UiTestPlugin's objects offer no views.
            model = std::make_unique<krx_ctrls::tree_model>(
                g_folder.get(), krx_ctrls::instance_ui_source::panekit(), &quiet, 3);
            model->expand_row(model->top());
        });
        if (model->top()->children.size() != child_count || quiet.errors) {
            state.SkipWithError("not every child shown");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["round_trips_per_child"] = g_socket_expand.per_child();
    state.counters["calls_per_child"] = g_socket_expand.calls_per_child();
}
BENCHMARK(BM_expand_10000_children_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The anchor over the same connection: the folder's children in batches of 32, each child's class id read.
void BM_anchor_enumerate_and_read_class_ids_over_the_socket(benchmark::State& state) {
    if (!g_folder) {
        state.SkipWithError("no server");
        return;
    }
    com_ptr<IContainer> folder;
    if (FAILED(g_folder->QueryInterface(IID_IContainer, folder.put_void()))) {
        state.SkipWithError("no IContainer");
        return;
    }
    for (auto _ : state) {
        std::size_t seen = 0;
        bool failed = false;
        const double seconds = timed(g_socket_anchor, [&] {
            com_ptr<IEnumUnknown> children;
            if (FAILED(folder->EnumContained(children.put()))) {
                failed = true;
                return;
            }
            for (;;) {
                IUnknown* batch[32] = {};
                ULONG fetched = 0;
                children->Next(32, batch, &fetched);
                for (ULONG i = 0; i < fetched; ++i) {
                    com_ptr<IPersist> persist;
                    CLSID clsid{};
                    if (FAILED(batch[i]->QueryInterface(IID_IPersist, persist.put_void())) ||
                        FAILED(persist->GetClassID(&clsid)))
                        failed = true;
                    batch[i]->Release();
                    ++seen;
                }
                if (fetched < 32)
                    break;
            }
        });
        if (failed || seen != child_count) {
            state.SkipWithError("not every class id read");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["round_trips_per_child"] = g_socket_anchor.per_child();
    state.counters["calls_per_child"] = g_socket_anchor.calls_per_child();
}
BENCHMARK(BM_anchor_enumerate_and_read_class_ids_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Where one child's round trips go, step by step as the rows take them, on a child the instance UIs have
// not seen yet; printed once before the benchmarks.
void print_round_trips_of_one_child() {
    com_ptr<IContainer> folder;
    com_ptr<IEnumUnknown> children;
    com_ptr<IUnknown> child;
    if (FAILED(g_folder->QueryInterface(IID_IContainer, folder.put_void())) ||
        FAILED(folder->EnumContained(children.put())) || children->Next(1, child.put(), nullptr) != S_OK)
        return;
    krx_ctrls::instance_ui_source& source = krx_ctrls::instance_ui_source::panekit();
    std::string line = "round trips (calls sent) of one child:";
    bench_support::wait_counter waits;
    auto step = [&](const char* name, auto&& call) {
        const long long before = waits.waits();
        const std::uint64_t sent = krx::remoting::calls_sent();
        call();
        line += " " + std::string(name) + " " + std::to_string(waits.waits() - before) + " (" +
                std::to_string(krx::remoting::calls_sent() - sent) + ");";
    };
    com_ptr<ui::IInformation> information;
    com_ptr<ui::INode2> node;
    com_ptr<ui::IItemStatus> status;
    step("instance UI", [&] { source.query(child.get(), ui::IID_IInformation, information.put_void()); });
    step("node", [&] { source.query(child.get(), ui::IID_INode2, node.put_void()); });
    step("name", [&] {
        WCHAR name[260] = {};
        if (information)
            information->QueryName(0, name, 260);
    });
    step("icon", [&] {
        HICON icon = nullptr;
        if (information)
            information->QueryIcon(0, 16, 16, &icon);
    });
    step("status", [&] {
        LONG value = 0;
        if (SUCCEEDED(source.query(child.get(), ui::IID_IItemStatus, status.put_void())) && status)
            status->GetStatus(&value);
    });
    step("children", [&] {
        LONG count = 0;
        if (node)
            node->GetChildCount(3, &count);
    });
    DWORD cookies[3] = {};
    const IID* events[3] = {&ui::IID_INodeEvents2, &ui::IID_IItemStatusEvents, &ui::IID_IInformationEvents};
    const char* names[3] = {"node events", "status events", "information events"};
    // Any object serves as the sink of an advise that is let go at once.
    for (int i = 0; i < 3; ++i)
        step(names[i], [&] { source.advise(child.get(), information.get(), *events[i], &cookies[i]); });
    for (int i = 2; i >= 0; --i)
        if (cookies[i])
            source.unadvise(child.get(), *events[i], cookies[i]);
    std::printf("%s\n", line.c_str());
}

// The server's object service bound and TreeViewBench's folder found on this thread, bound for remoting
// as a console's UI thread; false when a step failed (printed).
bool connect_folder() {
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IServiceProvider> services;
    if (!bench_support::bind_services(program, services))
        return false;
    com_ptr<IContainer> top;
    com_ptr<IEnumUnknown> children;
    if (FAILED(
            services->QueryService(tree_view_bench::CLSID_TreeViewBench, IID_IContainer, top.put_void())) ||
        FAILED(top->EnumContained(children.put())) || children->Next(1, g_folder.put(), nullptr) != S_OK) {
        std::fprintf(stderr, "tree_view_bench: TreeViewBench's folder was not found\n");
        g_folder.reset();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // Without the server the figures in process are still taken; those over the socket are skipped.
        bench_support::server server{program};
        if (start_server(server) && connect_folder())
            print_round_trips_of_one_child();
        benchmark::RunSpecifiedBenchmarks();
        if (g_socket_expand.runs && g_socket_anchor.runs)
            std::printf(
                "over the socket: expanding 10,000 children %.3f s (%.1f round trips, %.1f calls sent per "
                "child); the anchor, their class ids, %.3f s (%.1f round trips, %.1f calls per child); "
                "ratio %.1f (goal <= 3)\n",
                g_socket_expand.mean(), g_socket_expand.per_child(), g_socket_expand.calls_per_child(),
                g_socket_anchor.mean(), g_socket_anchor.per_child(), g_socket_anchor.calls_per_child(),
                g_socket_expand.mean() / g_socket_anchor.mean());
        g_folder.reset();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
