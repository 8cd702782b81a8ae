// One round of status polls of 1,000 QX410L units (the driver's unit objects in this process's manager,
// answered by modemagent), polled by 32 workers on 2 cores as the thread pool would, beside net-snmp's own
// asynchronous GET of the same 23 objects per modem (the unit's, modulator's and demodulator's status
// fields) in the same run. Prints the rates and their ratio at the end.
#include <driver_hooks.h>
#include <event_records.h>
#include <manager.h>
#include <qx410_qx530_unit.h>

#include <krx/snmp.h>
#include <krx/snmp/session.h>
#include <krx/testing/peer_process.h>
#include <mibdevice/identifiers.h>
#include <mibdevice/record_walkers.h>

#include "snmp_anchor.h"

#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace bench_support;

using namespace mibdevice;

std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 23 identifiers of a status poll

tally g_units_tally;
tally g_netsnmp_tally;

// The units' status polls: 32 workers take the next unit until every unit has polled once.
void BM_unit_status_round(benchmark::State& state) {
    CComObject<CManager>* manager = nullptr;
    if (FAILED(CComObject<CManager>::CreateInstance(&manager))) {
        state.SkipWithError("no manager");
        return;
    }
    krx::com::com_ptr<IUnknown> held_manager(static_cast<IPersist*>(manager));
    set_request_tuning({g_port, 3, std::chrono::milliseconds(5000)});
    std::vector<krx::com::com_ptr<cppISnmpUnit>> units;
    for (int m = 0; m < modem_count; ++m) {
        auto unit = CQx410LUnit::create(first_modem + static_cast<std::uint32_t>(m));
        auto& impl = *static_cast<CQx410LUnit*>(static_cast<CUnitBase*>(unit.get()));
        impl.m_read_community = community;
        impl.m_write_community = community;
        units.push_back(std::move(unit));
    }
    for (auto _ : state) {
        const auto start = clock_type::now();
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < outstanding; ++w)
            workers.emplace_back([&] {
                for (int m = next++; m < modem_count; m = next++) {
                    auto& impl = *static_cast<CQx410LUnit*>(
                        static_cast<CUnitBase*>(units[static_cast<std::size_t>(m)].get()));
                    impl.status_poll();
                }
            });
        for (auto& worker : workers)
            worker.join();
        g_units_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        g_units_tally.count += modem_count;
    }
    for (auto& unit : units) {
        LONG count = -2;
        static_cast<CQx410LUnit*>(static_cast<CUnitBase*>(unit.get()))->GetAlarmCount(&count);
        if (count != 0) {
            state.SkipWithError("a poll failed");
            break;
        }
    }
    state.counters["polls_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
}

// The anchor: net-snmp's asynchronous API getting the same identifiers.
void BM_netsnmp_async_round(benchmark::State& state) {
    netsnmp_async_rounds(state, g_port, g_names, g_netsnmp_tally);
}

BENCHMARK(BM_unit_status_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_round)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Two cores, as the figures are quoted.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 2) {
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c)
            if (CPU_ISSET(c, &cores)) {
                CPU_SET(c, &two);
                ++taken;
            }
        ::sched_setaffinity(0, sizeof two, &two);
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<krx::snmp::binding> status;
    append_requests<QX410L_unit_variables>(status_walk, status);
    append_requests<QX410L_modulator_variables>(status_walk, status);
    append_requests<QX410L_demodulator_variables>(status_walk, status);
    for (const auto& b : status)
        g_names.push_back(b.name);

    g_port = free_udp_port();
    krx::testing::peer_process agent(
        "modemagent", {"--port", std::to_string(g_port), "--modems", "127.1.0.1", std::to_string(modem_count),
                       "--read", community, "--write", community, "--enterprise",
                       std::to_string(loaded_identifiers().enterprise()), "--model", "qx410l", "--quiet"});
    const std::string ready = agent.read_line();
    if (ready != "ready " + std::to_string(g_port) + " " + std::to_string(modem_count)) {
        std::fprintf(stderr, "qx410_units_poll_bench: modemagent did not start: %s\n", ready.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_units_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("status polls per second: units %.0f, net-snmp asynchronous GET %.0f, ratio %.2f\n",
                    g_units_tally.rate(), g_netsnmp_tally.rate(),
                    g_units_tally.rate() / g_netsnmp_tally.rate());
    return 0;
}
