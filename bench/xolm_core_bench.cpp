// Speed of the equipment model's hot paths: the text forms of routes and QoS rules as the node store reads
// and writes them, the judging of heartbeat reports, and a node applying its unit's status report. Figures
// are items per second.
#include <xolm/core/event.h>
#include <xolm/core/heartbeat.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const tarnwick::node::route sample_route{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false};
const tarnwick::node::qos_rule sample_rule{
    true, 0xC0A80100, 8,       0,     65535, 0x0A000000, 24, 5060, 5061, tarnwick::node::qos_rule::rtp_voice,
    3,    64000,      1544000, false, true};

template <class T>
void write_record(benchmark::State& state, const T& record) {
    WCHAR buffer[260];
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        out << record;
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void read_record(benchmark::State& state, const T& record) {
    WCHAR buffer[260];
    io::text::output_stream<WCHAR> out(buffer);
    out << record;
    const std::u16string text(out.text());
    for (auto _ : state) {
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<T>(in));
    }
    state.SetItemsProcessed(state.iterations());
}

void write_route(benchmark::State& state) {
    write_record(state, sample_route);
}
void read_route(benchmark::State& state) {
    read_record(state, sample_route);
}
void write_qos_rule(benchmark::State& state) {
    write_record(state, sample_rule);
}
void read_qos_rule(benchmark::State& state) {
    read_record(state, sample_rule);
}
BENCHMARK(write_route);
BENCHMARK(read_route);
BENCHMARK(write_qos_rule);
BENCHMARK(read_qos_rule);

// A healthy report with as many entries as the argument.
void judge_heartbeat(benchmark::State& state) {
    std::vector<std::uint8_t> report = {0, 0, 0, 0, 0, 0, '0', static_cast<std::uint8_t>(state.range(0))};
    for (std::int64_t i = 0; i < state.range(0); ++i)
        report.insert(report.end(), {0xC9, static_cast<std::uint8_t>(i), '1'});
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnwick::node::judge_heartbeat(report));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(judge_heartbeat)->Arg(0)->Arg(20)->Arg(255);

// A QX410L node applies the same report again and again: the unit item with its alarm words and an item
// per device; after the first report nothing changes, so no event is queued.
void apply_report(benchmark::State& state) {
    tarnwick::timer::start_thread();
    tarnwick::node::object* node = nullptr;
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        node = tarnwick::node::object::create({'4', 0x0A010203}, 1);
    }
    std::vector<std::uint8_t> report = {10, 1, 2, 3, 1, 0, 0, '4', 3};
    report.insert(report.end(), {1, 0, 0, 12, 0, 0, 0x03, 0x00, 0x01, 0x00, 0x06, 0x00});
    std::vector<std::uint8_t> modulator(18, 0);
    modulator[0] = 2;
    modulator[2] = 1;
    modulator[3] = 18;
    std::vector<std::uint8_t> demodulator(17, 0);
    demodulator[0] = 3;
    demodulator[2] = 2;
    demodulator[3] = 17;
    report.insert(report.end(), modulator.begin(), modulator.end());
    report.insert(report.end(), demodulator.begin(), demodulator.end());
    for (auto _ : state) {
        tarnwick::model_guard lock;
        node->apply_report(report);
    }
    state.SetItemsProcessed(state.iterations());
    {
        tarnwick::model_guard lock;
        node->remove();
        tarnwick::transponder::object::apply_networks({});
    }
    tarnwick::timer::stop_thread();
    tarnwick::wait_for_drained(30000);
}
BENCHMARK(apply_report);

} // namespace

BENCHMARK_MAIN();
