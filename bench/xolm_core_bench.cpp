// Speed of the equipment model's hot paths: the text forms of routes and QoS rules as the node store reads
// and writes them, the judging of heartbeat reports, a node applying its unit's status report, and on a
// model of 3,000 nodes: status reports, heartbeats, unit status records, timer re-arms and the manager's
// timer passes; the timer thread's stop and start. Figures are items per second.
#include "xolm_bench_model.h"

#include <xolm/core/change_record.h>
#include <xolm/core/unit_records.h>
#include <xolm/core/event.h>
#include <xolm/core/heartbeat.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <krx/platform/kept_thread.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

// A '?' report of a QX410L unit from the byte after its letter: the unit item with its alarm words (set or
// clear) and an item for each of the two devices.
std::vector<std::uint8_t> status_report(bool alarms) {
    std::vector<std::uint8_t> report = {10, 1, 2, 3, 1, 0, 0, '4', 3};
    const std::uint8_t word = alarms ? 0x03 : 0x00;
    report.insert(report.end(), {1, 0, 0, 12, 0, 0, word, 0x00, word, 0x00, word, 0x00});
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
    return report;
}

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
    const std::vector<std::uint8_t> report = status_report(true);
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

std::unique_ptr<xolm_bench::model> the_model;

void build_model(const benchmark::State&) {
    the_model = std::make_unique<xolm_bench::model>();
}
void drop_model(const benchmark::State&) {
    the_model.reset();
}

// The nodes in turn, each report flipping the node's alarms, so every report queues status events for the
// node and its two devices. Events run on the pool while the reports go on; the first report of each node
// (online, flow id, its save) and the drain are not timed.
void reports_over_3000_nodes(benchmark::State& state) {
    const std::vector<std::uint8_t> reports[] = {status_report(true), status_report(false)};
    const auto& nodes = the_model->nodes();
    for (tarnwick::node::object* node : nodes) {
        tarnwick::model_guard lock;
        node->apply_report(reports[1]);
        // The flow id just chosen would save the node a second later, amid the timed reports.
        tarnwick::timer::stop(tarnwick::node::timer_id::save, node);
    }
    tarnwick::wait_for_drained(INFINITE);
    std::size_t next = 0;
    std::size_t pass = 0;
    for (auto _ : state) {
        {
            tarnwick::model_guard lock;
            nodes[next]->apply_report(reports[pass & 1]);
        }
        if (++next == nodes.size()) {
            next = 0;
            ++pass;
        }
    }
    state.SetItemsProcessed(state.iterations());
    tarnwick::wait_for_drained(INFINITE);
}
BENCHMARK(reports_over_3000_nodes)->Setup(build_model)->Teardown(drop_model)->UseRealTime();

// Healthy heartbeats to the nodes in turn; each re-arms the node's heartbeat time-out among the nodes' other
// timers.
void heartbeats_over_3000_nodes(benchmark::State& state) {
    const auto& nodes = the_model->nodes();
    {
        tarnwick::model_guard lock;
        for (tarnwick::node::object* node : nodes) {
            node->set_heartbeat_enabled(true);
            tarnwick::timer::stop(tarnwick::node::timer_id::save, node);
        }
    }
    const std::vector<std::uint8_t> report = {0, 0, 0, 0, 0, 0, '0', 0};
    std::size_t next = 0;
    for (auto _ : state) {
        nodes[next]->handle_heartbeat(report);
        if (++next == nodes.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    tarnwick::model_guard lock;
    for (tarnwick::node::object* node : nodes)
        tarnwick::timer::stop(tarnwick::node::timer_id::heartbeat_timeout, node);
}
BENCHMARK(heartbeats_over_3000_nodes)->Setup(build_model)->Teardown(drop_model)->UseRealTime();

// A QX410L node takes unit status records that change one text field each time: the change record is
// built and unit_status_changed queued every time.
void changed_unit_status(benchmark::State& state) {
    using namespace tarnwick::parameters;
    tarnwick::node::object* node = the_model->nodes().front();
    QX410L::unit records[2];
    for (int i = 0; i < 2; ++i) {
        set_present(records[i], {qx410_unit_section::unit_status, 5}, true);
        std::memcpy(field_bytes(records[i], {qx410_unit_section::unit_status, 5}), i == 0 ? "ONE" : "TWO", 3);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        node->apply_unit_status(records[next].bytes, sizeof records[next].bytes);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    tarnwick::wait_for_drained(INFINITE);
}
BENCHMARK(changed_unit_status)->Setup(build_model)->Teardown(drop_model)->UseRealTime();

// Four one-shot timers of an hour armed per node (12,000 entries); the nodes' report time-outs re-armed in
// turn, each a look-up of its entry and a wake of the timer thread.
void timer_rearms_among_12000(benchmark::State& state) {
    const auto& nodes = the_model->nodes();
    constexpr std::uint32_t hour = 3600 * 1000;
    const std::uint32_t ids[] = {tarnwick::node::timer_id::save, tarnwick::node::timer_id::report_timeout,
                                 tarnwick::node::timer_id::heartbeat_timeout,
                                 tarnwick::node::timer_id::home_state};
    {
        tarnwick::model_guard lock;
        for (tarnwick::node::object* node : nodes)
            for (std::uint32_t id : ids)
                tarnwick::timer::start(node, id, false, hour);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        tarnwick::timer::start(nodes[next], tarnwick::node::timer_id::report_timeout, false, hour);
        if (++next == nodes.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    tarnwick::model_guard lock;
    for (tarnwick::node::object* node : nodes)
        for (std::uint32_t id : ids)
            tarnwick::timer::stop(id, node);
}
BENCHMARK(timer_rearms_among_12000)->Setup(build_model)->Teardown(drop_model)->UseRealTime();

// The manager's stop and start steps over 3,000 nodes, a third of them with heartbeat supervision and
// their heartbeat time-outs armed (untimed) as their heartbeats keep them: every node's heartbeat and report
// time-outs stopped, then every report time-out armed again. Beside them the same timers stopped and armed
// node by node, one call per timer. Figures are nodes per second; stop_us and start_us the two steps' times.
void timer_passes(benchmark::State& state, void (*stop_all)(), void (*start_all)()) {
    using clock = std::chrono::steady_clock;
    const auto& nodes = the_model->nodes();
    {
        tarnwick::model_guard lock;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->set_heartbeat_enabled(i % 3 == 0);
            tarnwick::timer::stop(tarnwick::node::timer_id::save, nodes[i]);
        }
        start_all();
    }
    clock::duration stopping{}, starting{};
    for (auto _ : state) {
        tarnwick::model_guard lock;
        for (std::size_t i = 0; i < nodes.size(); i += 3)
            tarnwick::timer::start(nodes[i], tarnwick::node::timer_id::heartbeat_timeout, false, 10250);
        const clock::time_point begin = clock::now();
        stop_all();
        const clock::time_point stopped = clock::now();
        start_all();
        const clock::time_point end = clock::now();
        stopping += stopped - begin;
        starting += end - stopped;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nodes.size()));
    const auto per_pass = [&](clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["stop_us"] = per_pass(stopping);
    state.counters["start_us"] = per_pass(starting);
    tarnwick::model_guard lock;
    stop_all();
}
void stop_and_start_all_timers_over_3000_nodes(benchmark::State& state) {
    timer_passes(state, tarnwick::node::stop_all_timers, tarnwick::node::start_all_timers);
}
void stop_and_start_timers_node_by_node_over_3000_nodes(benchmark::State& state) {
    using tarnwick::node::object;
    namespace timer_id = tarnwick::node::timer_id;
    timer_passes(
        state,
        [] {
            object::for_each([](object* node) {
                if (node->heartbeat_enabled())
                    tarnwick::timer::stop(timer_id::heartbeat_timeout, node);
                tarnwick::timer::stop(timer_id::report_timeout, node);
            });
        },
        [] {
            object::for_each([](object* node) {
                tarnwick::timer::start(node, timer_id::report_timeout, false,
                                       tarnwick::node::start_report_timeout_ms);
            });
        });
}
BENCHMARK(stop_and_start_all_timers_over_3000_nodes)
    ->Setup(build_model)
    ->Teardown(drop_model)
    ->UseManualTime();
BENCHMARK(stop_and_start_timers_node_by_node_over_3000_nodes)
    ->Setup(build_model)
    ->Teardown(drop_model)
    ->UseManualTime();

// The timer thread's last stop and first start, as the module's Stop and Start of a backup do them; beside
// it the anchors: a thread made and joined that does nothing.
void stop_and_start_the_timer_thread(benchmark::State& state) {
    tarnwick::timer::start_thread();
    for (auto _ : state) {
        tarnwick::timer::stop_thread();
        tarnwick::timer::start_thread();
    }
    tarnwick::timer::stop_thread();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(stop_and_start_the_timer_thread)->UseRealTime();
void anchor_make_and_join_a_thread(benchmark::State& state) {
    for (auto _ : state)
        std::thread([] {}).join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(anchor_make_and_join_a_thread)->UseRealTime();
// And a kept thread's run started and joined that does nothing.
void anchor_start_and_join_a_kept_thread(benchmark::State& state) {
    krx::platform::kept_thread kept;
    for (auto _ : state) {
        kept.start([] {});
        kept.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(anchor_start_and_join_a_kept_thread)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return xolm_bench::run(argc, argv);
}
