// The out-of-band and circuit console plug-ins' costs beside their raw anchors in the same program run:
//  - from the real server over the Unix socket: 10,000 circuit channels read by GetChannels into the
//    channel list's rows and sorted by three keys (Status, Name, Bit Rate), beside the bare GetChannels call
//    on the same connection;
//  - the manager view's rows applying 10,000 channel-state events (rewrites, removals, appends over 1,000
//    modulators) beside the same updates of a bare map;
//  - the switch event renderings (text and XML) beside copying as many characters.
#include "bench_server.h"
#include "event_render_bench.h"

#include <channel_rows.h>
#include <manager_rows.h>
#include <renderers.h>

#include <bandwidth_console/testing/payload.h>

#include <Offchannel/offchannel.h>
#include <Trunkwise/trunkwise.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using krx::com::com_ptr;

// ---- renderers ----

const std::vector<payload>& samples() {
    static const std::vector<payload> all = [] {
        std::vector<payload> s;
        s.push_back(payload{}.u32(0).u8(2));
        s.push_back(payload{}.u32(0x80041001).text(std::u16string(259, u'm')).u8(1));
        payload legacy;
        legacy.u32(0).u8(8);
        for (int c = 0; c < 8; ++c) {
            legacy.text(u"RT3180 Remote 10.9.1.2 Mod").u16(1).text(u"RT3180 Hub 10.9.1.1 Demod");
            for (int st = 0; st < 2; ++st)
                legacy.u32(1).i64(14251234567).u32(2048000).i16(-1234).u32(4).u32(0x060401C9);
        }
        s.push_back(legacy);
        return s;
    }();
    return all;
}

std::size_t row_of(std::size_t sample) {
    return sample == 2 ? 0 : 1; // the legacy record, else the internal switch
}

constexpr const char* program = "oob_circuit_console_bench";

const std::vector<event_render_bench::rendering>& renderings() {
    static const std::vector<event_render_bench::rendering> all = [] {
        std::vector<event_render_bench::rendering> r;
        for (std::size_t i = 0; i < samples().size(); ++i)
            r.push_back({&offchannel_console::events[row_of(i)], &samples()[i]});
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

// ---- the manager view's rows ----

// A modulator that only counts references: the rows take its identity and hold it.
class bench_modulator final : public IKwsModulator {
public:
    HRESULT QueryInterface(REFIID iid, void** result) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IKwsModulator)) {
            *result = static_cast<IKwsModulator*>(this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override { return --m_count; }
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    HRESULT GetKwsModState(KWS_MOD_STATE*) override { return E_NOTIMPL; }
    HRESULT CalcBandwidthFromBitrate(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcBitrateFromBandwidth(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE*, KWS_POWER_STATE*, SHORT*) override { return E_NOTIMPL; }

private:
    ULONG m_count = 1;
};

constexpr int modulator_count = 1000;
constexpr int event_count = 10000;

std::vector<bench_modulator>& modulators() {
    static std::vector<bench_modulator> all(modulator_count);
    return all;
}

// Event i: modulator i % 1000; every fifth one back at rest (a removal or nothing), the rest switched.
OBS_CHANNEL_STATE event_of(int i) {
    OBS_CHANNEL_STATE s{};
    s.Modulator = &modulators()[static_cast<std::size_t>(i % modulator_count)];
    const bool rest = i % 5 == 4;
    s.Type = rest ? 0 : 1 + i % 3;
    s.Status = rest ? 0 : 1 + i % 2;
    s.BitRate = 64000 * (1 + i % 16);
    s.Frequency = 14000000000LL + 1000LL * i;
    return s;
}

void BM_manager_view_applies_10000_state_events(benchmark::State& state) {
    for (auto _ : state) {
        offchannel_console::manager_rows rows;
        for (int i = 0; i < event_count; ++i)
            rows.apply(event_of(i));
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * event_count);
}
BENCHMARK(BM_manager_view_applies_10000_state_events)->Unit(benchmark::kMillisecond);

// The anchor: the same updates of a bare map keyed by the modulator.
void BM_anchor_map_applies_10000_updates(benchmark::State& state) {
    for (auto _ : state) {
        std::map<IUnknown*, OBS_CHANNEL_STATE> rows;
        for (int i = 0; i < event_count; ++i) {
            const OBS_CHANNEL_STATE s = event_of(i);
            if (s.Type == 0 && s.Status == 0)
                rows.erase(s.Modulator);
            else
                rows[s.Modulator] = s;
        }
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * event_count);
}
BENCHMARK(BM_anchor_map_applies_10000_updates)->Unit(benchmark::kMillisecond);

// ---- over the socket ----

constexpr int channel_count = 10000;

bool start_server(bench_support::server& server) {
    return server.register_server(
               {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "Offchannel.ps.so", "Trunkwise.ps.so"}) &&
           server.register_services({"Tallog", "Subnet", "Bandwidth", "Offchannel", "Trunkwise"}) &&
           server.start_server();
}

com_ptr<ITrunkwiseService> g_circuits;

// 10,000 channels: names in a shuffled order, three statuses, bit rates of sixteen values.
bool make_channels() {
    com_ptr<IServiceProvider> services;
    if (!bench_support::set_up_thread(program) || !bench_support::bind_services(program, services) ||
        !bench_support::wait_for_service(program, *services, CLSID_TrunkwiseService, g_circuits,
                                         "circuit manager"))
        return false;
    for (int i = 0; i < channel_count; ++i) {
        std::u16string name = u"Circuit ";
        for (char c : std::to_string((i * 7919) % channel_count))
            name += static_cast<char16_t>(c);
        TRUNKWISE_CHANNEL c{};
        c.Id = i + 1;
        c.Name = name.data();
        c.HubModem = static_cast<LONG>(0x0A000000u + static_cast<ULONG>(i));
        c.RemoteModem = static_cast<LONG>(0x0B000000u + static_cast<ULONG>(i));
        c.BitRate = 64000 * (1 + i % 16);
        c.Priority = i % 4;
        c.Group = i % 7;
        if (HRESULT hr = g_circuits->CreateChannel(&c); FAILED(hr)) {
            std::fprintf(stderr, "oob_circuit_console_bench: CreateChannel %d failed 0x%08X\n", i,
                         static_cast<unsigned>(hr));
            g_circuits.reset();
            return false;
        }
    }
    return true;
}

void free_channels(TRUNKWISE_CHANNEL_ARRAY& a) {
    for (UINT i = 0; a.Items && i < a.Count; ++i)
        CoTaskMemFree(a.Items[i].Name);
    CoTaskMemFree(a.Items);
    a = TRUNKWISE_CHANNEL_ARRAY{};
}

void BM_channel_list_filled_and_sorted_by_three_keys_over_the_socket(benchmark::State& state) {
    if (!g_circuits) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        TRUNKWISE_CHANNEL_ARRAY channels{};
        if (FAILED(g_circuits->GetChannels(&channels)) || channels.Count != channel_count) {
            state.SkipWithError("GetChannels");
            return;
        }
        trunkwise_console::channel_rows rows;
        rows.fill(channels);
        free_channels(channels);
        // Bit Rate, then Name, then Status: Status primary, Name, then Bit Rate.
        for (int column : {5, 1, 2})
            rows.column_clicked(column);
        benchmark::DoNotOptimize(rows.size());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * channel_count);
}
BENCHMARK(BM_channel_list_filled_and_sorted_by_three_keys_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_anchor_get_channels_over_the_socket(benchmark::State& state) {
    if (!g_circuits) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        TRUNKWISE_CHANNEL_ARRAY channels{};
        if (FAILED(g_circuits->GetChannels(&channels))) {
            state.SkipWithError("GetChannels");
            return;
        }
        benchmark::DoNotOptimize(channels.Count);
        free_channels(channels);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * channel_count);
}
BENCHMARK(BM_anchor_get_channels_over_the_socket)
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
        if (!start_server(server) || !make_channels()) {
            const std::string err = server.err();
            std::fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
        }
        benchmark::RunSpecifiedBenchmarks();
        g_circuits.reset();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
