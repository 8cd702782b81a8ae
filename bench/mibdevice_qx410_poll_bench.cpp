// One round of status polls of 1,000 QX410L modems answered by modemagent (23 bindings each, through the
// driver's session, decoded by the records' walkers), polled by 32 workers on 2 cores, beside net-snmp's own
// asynchronous GET of the same 23 objects per modem in the same run. Prints the rates and their ratio.
#include <krx/snmp.h>
#include <krx/snmp/session.h>
#include <mibdevice/identifiers.h>
#include <mibdevice/qx410_records.h>

#include "unit_poll_bench.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench_support;

using namespace mibdevice;

std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 23 identifiers of a status poll

tally g_units_tally;
tally g_netsnmp_tally;

// The status polls through the driver's session: 32 workers take the next modem until every modem has
// been polled once; each poll is one GET of the 23 bindings, decoded into the unit's, modulator's and
// demodulator's records with one running index.
void BM_qx410l_status_round(benchmark::State& state) {
    krx::snmp::session session;
    struct modem_records {
        QX410L_unit_variables unit{};
        QX410L_modulator_variables modulator{};
        QX410L_demodulator_variables demodulator{};
    };
    std::vector<modem_records> records(modem_count);
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const auto start = clock_type::now();
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < outstanding; ++w)
            workers.emplace_back([&] {
                for (int m = next++; m < modem_count; m = next++) {
                    std::vector<krx::snmp::binding> request;
                    append_requests<QX410L_unit_variables>(status_walk, request);
                    append_requests<QX410L_modulator_variables>(status_walk, request);
                    append_requests<QX410L_demodulator_variables>(status_walk, request);
                    const krx::snmp::target to{first_modem + static_cast<std::uint32_t>(m),
                                               g_port,
                                               community,
                                               community,
                                               3,
                                               std::chrono::milliseconds(5000)};
                    const auto reply = session.get(to, request);
                    if (reply.status != 0) {
                        ++failures;
                        continue;
                    }
                    auto& r = records[static_cast<std::size_t>(m)];
                    std::size_t index = 0;
                    decode(status_walk, r.unit, reply.bindings, index);
                    decode(status_walk, r.modulator, reply.bindings, index);
                    decode(status_walk, r.demodulator, reply.bindings, index);
                }
            });
        for (auto& worker : workers)
            worker.join();
        g_units_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        g_units_tally.count += modem_count;
    }
    if (failures)
        state.SkipWithError("a poll failed");
    state.counters["polls_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
}

// The anchor: net-snmp's asynchronous API getting the same identifiers.
void BM_netsnmp_async_round(benchmark::State& state) {
    netsnmp_async_rounds(state, g_port, g_names, g_netsnmp_tally);
}

BENCHMARK(BM_qx410l_status_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_round)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    set_up_poll_process();
    g_names = status_names<QX410L_unit_variables, QX410L_modulator_variables, QX410L_demodulator_variables>();

    g_port = free_udp_port();
    const auto agent = start_modemagent("mibdevice_qx410_poll_bench", g_port, "qx410l");
    if (!agent || run_benchmarks(argc, argv) != 0)
        return 1;

    if (g_units_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("QX410L status polls per second: driver session and walkers %.0f, net-snmp asynchronous "
                    "GET %.0f, ratio %.2f\n",
                    g_units_tally.rate(), g_netsnmp_tally.rate(),
                    g_units_tally.rate() / g_netsnmp_tally.rate());
    return 0;
}
