// The bandwidth console plug-in's costs beside their raw anchors in the same program run:
//  - the text and XML renderings of the largest record of each of the 22 operations, of both event kinds,
//    beside copying the same number of characters into the same buffer;
//  - from the real server over the Unix socket: the names of 5,000 pools listed through panekit (each
//    pool's UI made by the plug-in, its record read at once by Refresh, then its name), beside 5,000 bare
//    ReadData calls on the same proxies over the same connection.
#include "bench_server.h"
#include "event_render_bench.h"

#include <bandwidth_console/testing/payload.h>
#include <renderers.h>

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <Bandwidth/bandwidth.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <naming/bandwidth_moniker.h>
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

const std::u16string long_text(60, u'n');

// The records of each object as large as the server writes them: full texts, long range lists.
payload& pool_record(payload& p) {
    return p.range(14012345678, 14023456789);
}
payload& transponder_record(payload& p) {
    return p.text(long_text).range(11700000000, 11736000000).i64(2312345678).i16(-1234);
}
payload& up_converter_record(payload& p) {
    return p.text(long_text).u32(1).i64(1234567890).i64(14251234567).i64(512345678).i16(-1234);
}
payload& down_converter_record(payload& p) {
    return p.text(long_text).u32(1).i64(1234567890).i64(12271234567).i64(512345678);
}
payload& antenna_record(payload& p) {
    p.text(long_text).text(long_text).text(long_text).i16(1234);
    for (int list = 0; list < 2; ++list) {
        p.u32(8);
        for (int i = 0; i < 8; ++i)
            p.range(14000000000 + i * 1234567, 14000000000 + i * 1234567 + 987654);
    }
    return p;
}
payload& satellite_record(payload& p) {
    return p.text(long_text)
        .text(long_text)
        .text(long_text)
        .i64(14251234567)
        .i64(2301234567)
        .i64(1234567)
        .i64(7654321)
        .location(51, 30, 27, 122, 15, 30);
}

// Every property of the object changed.
payload changed(std::uint32_t code, int properties, payload& (*value)(payload&, int)) {
    payload p;
    p.u32(code);
    for (int property = 1; property <= properties; ++property) {
        p.u8(static_cast<std::uint8_t>(property));
        value(p, property);
        value(p, property);
    }
    return p.u8(0);
}

payload& transponder_value(payload& p, int property) {
    switch (property) {
    case 1:
        return p.text(long_text);
    case 2:
        return p.range(11700000000, 11736000000);
    case 3:
        return p.i64(2312345678);
    default:
        return p.i16(-1234);
    }
}
payload& converter_value(payload& p, int property) {
    switch (property) {
    case 1:
        return p.text(long_text);
    case 2:
        return p.u32(1);
    case 6:
        return p.i16(-1234);
    default:
        return p.i64(14251234567);
    }
}
payload& antenna_value(payload& p, int property) {
    if (property <= 3)
        return p.text(long_text);
    if (property == 4)
        return p.i16(1234);
    p.u32(8);
    for (int i = 0; i < 8; ++i)
        p.range(14000000000 + i * 1234567, 14000000000 + i * 1234567 + 987654);
    return p;
}
payload& satellite_value(payload& p, int property) {
    if (property <= 3)
        return p.text(long_text);
    if (property == 8)
        return p.location(51, 30, 27, 122, 15, 30);
    return p.i64(14251234567);
}
payload& pool_value(payload& p, int) {
    return p.range(14012345678, 14023456789);
}
// The deprecated kind's property codes.
payload& old_transponder_value(payload& p, int property) {
    return transponder_value(p, property == 3 ? 4 : property);
}
payload& old_converter_value(payload& p, int property) {
    return converter_value(p, property + 1);
}
payload& old_antenna_value(payload& p, int property) {
    if (property == 4)
        return p.location(51, 30, 27, 122, 15, 30);
    return antenna_value(p, property == 5 ? 4 : property);
}

// The largest record of each operation code of a kind, in code order (20 is not assigned).
std::vector<payload> samples_of(bool deprecated) {
    {
        std::vector<payload> p;
        auto created = [](std::uint32_t code, payload& (*record)(payload&)) {
            payload q;
            q.u32(code).u32(4294967295u);
            return record(q);
        };
        auto destroyed = [](std::uint32_t code, payload& (*record)(payload&)) {
            payload q;
            q.u32(code);
            return record(q);
        };
        auto modem = [](std::uint32_t code) { return payload{}.u32(code).text(u"bwtest:mod,123456"); };
        p.push_back(changed(0, 1, pool_value));
        p.push_back(deprecated ? changed(1, 3, old_transponder_value) : changed(1, 4, transponder_value));
        p.push_back(created(2, pool_record));
        p.push_back(destroyed(3, pool_record));
        p.push_back(deprecated ? changed(4, 5, old_converter_value) : changed(4, 6, converter_value));
        p.push_back(modem(5));
        p.push_back(modem(6));
        p.push_back(deprecated ? changed(7, 4, old_converter_value) : changed(7, 5, converter_value));
        p.push_back(modem(8));
        p.push_back(modem(9));
        p.push_back(deprecated ? changed(10, 5, old_antenna_value) : changed(10, 6, antenna_value));
        p.push_back(created(11, up_converter_record));
        p.push_back(destroyed(12, up_converter_record));
        p.push_back(created(13, down_converter_record));
        p.push_back(destroyed(14, down_converter_record));
        p.push_back(changed(15, 8, satellite_value));
        p.push_back(created(16, antenna_record));
        p.push_back(destroyed(17, antenna_record));
        p.push_back(created(18, transponder_record));
        p.push_back(destroyed(19, transponder_record));
        p.push_back(created(21, satellite_record));
        p.push_back(destroyed(22, satellite_record));
        return p;
    }
}

// Each event row with its samples: the current kind's, then the deprecated one's.
const std::vector<payload>& samples(std::size_t row) {
    static const std::vector<payload> current = samples_of(false);
    static const std::vector<payload> deprecated = samples_of(true);
    return row == 0 ? current : deprecated;
}

constexpr const char* program = "bandwidth_render_bench";

// Every operation's records of both event kinds.
const std::vector<event_render_bench::rendering>& renderings() {
    static const std::vector<event_render_bench::rendering> all = [] {
        std::vector<event_render_bench::rendering> r;
        for (std::size_t row = 0; row < bandwidth_console::event_count; ++row)
            for (const payload& p : samples(row))
                r.push_back({&bandwidth_console::events[row], &p});
        return r;
    }();
    return all;
}

void BM_render_text(benchmark::State& state) {
    event_render_bench::render(state, renderings(), false, program);
}
BENCHMARK(BM_render_text);

void BM_render_xml(benchmark::State& state) {
    event_render_bench::render(state, renderings(), true, program);
}
BENCHMARK(BM_render_xml);

void BM_copy_text_characters(benchmark::State& state) {
    event_render_bench::copy_anchor(state, renderings(), false, program);
}
void BM_copy_xml_characters(benchmark::State& state) {
    event_render_bench::copy_anchor(state, renderings(), true, program);
}
BENCHMARK(BM_copy_text_characters);
BENCHMARK(BM_copy_xml_characters);

// --- over the socket ---

using krx::com::com_ptr;

constexpr int pool_count = 5000;

// The real server with the bandwidth module and the event log, the plug-in listed for the console side.
bool start_server(bench_support::server& server) {
    return server.register_server({"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so"}) &&
           server.register_services({"Tallog", "Bandwidth"}) &&
           server.list_plugins({"bandwidth-console.so"}) && server.start_server();
}

// The pools' proxies on this (the UI) thread; empty when the server is not there.
std::vector<com_ptr<IPool>> g_pools;

// A satellite with one transponder holding 5,000 pools of 1 MHz.
bool make_pools() {
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IServiceProvider> services;
    com_ptr<IBandwidthManager> manager;
    if (!bench_support::bind_services(program, services) ||
        !bench_support::wait_for_service(program, *services, CLSID_bandwidthManager, manager,
                                         "bandwidth manager"))
        return false;
    std::u16string name = u"bench", nobody = u"not specified";
    SATELLITEDATA satellite_data{name.data(), nobody.data(), nobody.data(), 14250000000, 2300000000, 0, 0,
                                 {}};
    com_ptr<ISatellite> satellite;
    // The module refuses until its start-up initialised it.
    if (!ryn_test::wait_until(
            [&] { return SUCCEEDED(manager->CreateSatellite(&satellite_data, satellite.put())); })) {
        std::fprintf(stderr, "bandwidth_render_bench: no satellite\n");
        return false;
    }
    TRANSPONDERDATA transponder_data{name.data(), {10000000000, 20000000000}, 0, 0};
    com_ptr<ITransponder> transponder;
    if (HRESULT hr = satellite->CreateTransponder(&transponder_data, transponder.put()); FAILED(hr)) {
        std::fprintf(stderr, "bandwidth_render_bench: CreateTransponder failed 0x%08X\n",
                     static_cast<unsigned>(hr));
        return false;
    }
    for (int i = 0; i < pool_count; ++i) {
        POOLDATA pool{{10000000000 + i * 1000000LL, 10000000000 + i * 1000000LL + 999999}};
        com_ptr<IPool> made;
        if (HRESULT hr = transponder->CreatePool(&pool, made.put()); FAILED(hr)) {
            std::fprintf(stderr, "bandwidth_render_bench: CreatePool %d failed 0x%08X %s\n", i,
                         static_cast<unsigned>(hr), krx::testing::error_description().c_str());
            return false;
        }
        g_pools.push_back(std::move(made));
    }
    return true;
}

void BM_pool_names_through_the_plugin_over_the_socket(benchmark::State& state) {
    if (g_pools.size() != pool_count) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<IPool>& pool : g_pools) {
            com_ptr<ui::IUIObject> object;
            WCHAR text[64] = {};
            if (FAILED(QueryInstanceUI(pool.get(), ui::IID_IUIObject, object.put_void())) ||
                FAILED(object->Refresh()) || FAILED(QueryName(pool.get(), FALSE, text, 64))) {
                state.SkipWithError("a pool without its name");
                return;
            }
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * pool_count);
}
BENCHMARK(BM_pool_names_through_the_plugin_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The anchor over the same connection: each pool's record read once, its range's text made.
void BM_anchor_pool_read_data_over_the_socket(benchmark::State& state) {
    if (g_pools.size() != pool_count) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<IPool>& pool : g_pools) {
            POOLDATA data{};
            if (FAILED(pool->ReadData(&data))) {
                state.SkipWithError("a pool without its record");
                return;
            }
            benchmark::DoNotOptimize(data);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * pool_count);
}
BENCHMARK(BM_anchor_pool_read_data_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // Without the server the figures in process are still taken; those over the socket are skipped.
        bench_support::server server{program};
        if (!start_server(server) || !make_pools()) {
            const std::string err = server.err();
            std::fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
            g_pools.clear();
        }
        benchmark::RunSpecifiedBenchmarks();
        g_pools.clear();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
