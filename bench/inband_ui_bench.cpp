// The in-band console plug-in's costs beside their raw anchors in the same program run:
//  - the text and XML renderings of switch events (one channel switched, one failed with the longest
//    message, eight channels) beside copying the same number of characters into the same buffer;
//  - from the real server over the Unix socket: 5,000 managed subnets listed with their in-band columns
//    (each subnet's UI made by panekit with the plug-in's part, which finds the extension and reads its
//    state, then the five column texts), beside 5,000 bare GetState calls on the extensions' proxies over
//    the same connection.
#include "bench_server.h"
#include "event_render_bench.h"

#include <bandwidth_console/testing/payload.h>
#include <renderers.h>

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <Onchannel/onchannel.h>
#include <inband/inband_subnet.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using krx::com::com_ptr;

constexpr std::size_t switch_row = 1; // the event table's row of the switch event

payload& state(payload& p, std::uint32_t type) {
    return p.u32(type).u32(1200000).i64(14251234567).u32(2048000).i16(-1234);
}
payload channels(std::uint32_t count) {
    payload p;
    p.u32(3).u32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        p.u32(0x0A080000 + (i << 8)).u32(0xFFFFFF00);
        state(p, 1);
        state(p, 2);
    }
    return p;
}

// One channel switched; one failed with a message of 259 characters; eight channels switched.
const std::vector<payload>& samples() {
    static const std::vector<payload> all = [] {
        std::vector<payload> s;
        s.push_back(channels(1).u32(0));
        s.push_back(channels(1).u32(0x80004005).text(std::u16string(259, u'm')));
        s.push_back(channels(8).u32(0));
        return s;
    }();
    return all;
}

constexpr const char* program = "inband_ui_bench";

const std::vector<event_render_bench::rendering>& renderings() {
    static const std::vector<event_render_bench::rendering> all = [] {
        std::vector<event_render_bench::rendering> r;
        for (const payload& p : samples())
            r.push_back({&onchannel_console::events[switch_row], &p});
        return r;
    }();
    return all;
}

void BM_switch_event_text(benchmark::State& state) {
    event_render_bench::render(state, renderings(), false, program);
}
void BM_switch_event_xml(benchmark::State& state) {
    event_render_bench::render(state, renderings(), true, program);
}
BENCHMARK(BM_switch_event_text);
BENCHMARK(BM_switch_event_xml);

void BM_copy_text_characters(benchmark::State& state) {
    event_render_bench::copy_anchor(state, renderings(), false, program);
}
void BM_copy_xml_characters(benchmark::State& state) {
    event_render_bench::copy_anchor(state, renderings(), true, program);
}
BENCHMARK(BM_copy_text_characters);
BENCHMARK(BM_copy_xml_characters);

// --- over the socket ---

constexpr int subnet_count = 5000;

// The real server with the subnet service, the in-band module and the event log; the in-band plug-in and
// the test plug-in that gives managed subnets their class row listed for the console side.
bool start_server(bench_support::server& server) {
    return server.register_server({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "onchannel-proxy.so"}) &&
           server.register_services({"Tallog", "Subnet", "Onchannel"}) &&
           server.list_plugins({"Onchannel.ui.so", "UiTestPlugin.so"}) && server.start_server();
}

// The subnets' and their extensions' proxies on this (the UI) thread; empty when the server is not there.
std::vector<com_ptr<IManagedSubnet>> g_subnets;
std::vector<com_ptr<IOnchannelSubnet>> g_extensions;

// 5,000 managed subnets 10.a.b.0/24, each with its in-band extension.
bool make_subnets() {
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IServiceProvider> services;
    com_ptr<ISubnetManager> manager;
    if (!bench_support::bind_services(program, services) ||
        !bench_support::wait_for_service(program, *services, CLSID_SubnetManager, manager, "subnet manager"))
        return false;
    for (int i = 0; i < subnet_count; ++i) {
        SUBNETINIT init{};
        init.Address = {0x0A000000u | static_cast<ULONG>(i) << 8, 0xFFFFFF00};
        com_ptr<IManagedSubnet> subnet;
        com_ptr<IOnchannelSubnet> extension;
        if (HRESULT hr = manager->CreateSubnet(&init, subnet.put()); FAILED(hr)) {
            std::fprintf(stderr, "inband_ui_bench: CreateSubnet %d failed 0x%08X\n", i,
                         static_cast<unsigned>(hr));
            return false;
        }
        if (HRESULT hr =
                subnet->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, extension.put_void());
            FAILED(hr)) {
            std::fprintf(stderr, "inband_ui_bench: CreateExtension %d failed 0x%08X\n", i,
                         static_cast<unsigned>(hr));
            return false;
        }
        g_subnets.push_back(std::move(subnet));
        g_extensions.push_back(std::move(extension));
    }
    return true;
}

void BM_subnets_listed_with_in_band_columns_over_the_socket(benchmark::State& state) {
    if (g_subnets.size() != subnet_count) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<IManagedSubnet>& subnet : g_subnets) {
            // The subnet's UI is made anew (nothing else holds it), its in-band part reading the state.
            com_ptr<ui::IItemStatus> status;
            ULONG columns = 0;
            if (FAILED(QueryInstanceUI(subnet.get(), ui::IID_IItemStatus, status.put_void())) ||
                FAILED(status->GetColumnCount(&columns)) || columns < 5) {
                state.SkipWithError("a subnet without its in-band columns");
                return;
            }
            // The in-band part's five columns come last.
            for (ULONG c = columns - 5; c < columns; ++c) {
                WCHAR text[260] = {};
                if (FAILED(status->GetColumnText(c, text, 260))) {
                    state.SkipWithError("a column without its text");
                    return;
                }
                benchmark::DoNotOptimize(text);
            }
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * subnet_count);
}
BENCHMARK(BM_subnets_listed_with_in_band_columns_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The anchor over the same connection: each extension's state read once and freed.
void BM_anchor_get_state_over_the_socket(benchmark::State& state) {
    if (g_extensions.size() != subnet_count) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<IOnchannelSubnet>& extension : g_extensions) {
            IBS_SUBNET_STATE s{};
            if (FAILED(extension->GetState(&s))) {
                state.SkipWithError("an extension without its state");
                return;
            }
            CoTaskMemFree(s.Home.Extra.Data);
            CoTaskMemFree(s.Current.Extra.Data);
            for (IUnknown* held :
                 {static_cast<IUnknown*>(s.Home.Modulator), static_cast<IUnknown*>(s.Home.Demodulator),
                  static_cast<IUnknown*>(s.Current.Demodulator), static_cast<IUnknown*>(s.Modulator)})
                if (held)
                    held->Release();
            benchmark::DoNotOptimize(s);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * subnet_count);
}
BENCHMARK(BM_anchor_get_state_over_the_socket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // Without the server the figures in process are still taken; those over the socket are skipped.
        bench_support::server server{program};
        if (!start_server(server) || !make_subnets()) {
            const std::string err = server.err();
            std::fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
            g_subnets.clear();
            g_extensions.clear();
        }
        benchmark::RunSpecifiedBenchmarks();
        g_subnets.clear();
        g_extensions.clear();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
