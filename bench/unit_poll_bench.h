// The program of a unit-poll benchmark: one round of status polls of 1,000 units of one model (the driver's
// unit objects in this process's manager, answered by modemagent) on 2 cores, each fired as the scheduler
// fires a unit's status poll and run to its end through the poll lane and the session's asynchronous path,
// beside net-snmp's own asynchronous GET of the same identifiers per modem (the unit's, modulator's and
// demodulator's status fields) in the same run. Prints the rates and their ratio at the end.
#pragma once

#include <driver_hooks.h>
#include <manager.h>

#include <krx/snmp.h>
#include <krx/testing/peer_process.h>
#include <mibdevice/identifiers.h>
#include <mibdevice/record_walkers.h>

#include "snmp_anchor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

namespace bench_support {

// Unit is the model's unit class; Records are its unit, modulator and demodulator records, whose status
// fields make the poll.
template <class Unit, class... Records>
int run_unit_poll_bench(int argc, char** argv, const char* program, const char* model) {
    using namespace mibdevice;
    static std::uint16_t port = 0;
    static std::vector<krx::snmp::oid> names;
    static tally units_tally;
    static tally netsnmp_tally;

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
    (append_requests<Records>(status_walk, status), ...);
    for (const auto& b : status)
        names.push_back(b.name);

    // The units' status polls: every unit's status poll entry fires at once, and the round ends when the
    // scheduler has no poll in flight. Each round begins with every unit's count unknown, so that a count
    // of 0 after it shows that unit's poll decoded its reply in that round.
    benchmark::RegisterBenchmark(
        "BM_unit_status_round",
        [](benchmark::State& state) {
            CComObject<CManager>* manager = nullptr;
            if (FAILED(CComObject<CManager>::CreateInstance(&manager))) {
                state.SkipWithError("no manager");
                return;
            }
            krx::com::com_ptr<IUnknown> held_manager(static_cast<IPersist*>(manager));
            set_request_tuning({port, 3, std::chrono::milliseconds(5000)});
            std::vector<krx::com::com_ptr<cppISnmpUnit>> units;
            const auto impl_of = [&](std::size_t m) -> Unit& {
                return *static_cast<Unit*>(static_cast<CUnitBase*>(units[m].get()));
            };
            for (int m = 0; m < modem_count; ++m) {
                units.push_back(Unit::create(first_modem + static_cast<std::uint32_t>(m)));
                impl_of(units.size() - 1).m_read_community = community;
                impl_of(units.size() - 1).m_write_community = community;
            }
            const auto every_count_unknown = [&] {
                CManager::ObjectLock lock(manager);
                for (std::size_t m = 0; m < units.size(); ++m)
                    impl_of(m).m_alarm_count = -1;
            };
            const auto every_poll_decoded = [&] {
                for (std::size_t m = 0; m < units.size(); ++m) {
                    LONG count = -2;
                    impl_of(m).GetAlarmCount(&count);
                    if (count != 0)
                        return false;
                }
                return true;
            };
            for (auto _ : state) {
                state.PauseTiming();
                every_count_unknown();
                state.ResumeTiming();
                const auto start = clock_type::now();
                for (std::size_t m = 0; m < units.size(); ++m)
                    static_cast<IKrxTimerCallback*>(&impl_of(m))->OnTimer(status_poll_entry);
                scheduler().drain();
                units_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
                units_tally.count += modem_count;
                state.PauseTiming();
                const bool decoded = every_poll_decoded();
                state.ResumeTiming();
                if (!decoded) {
                    state.SkipWithError("a poll failed");
                    break;
                }
            }
            state.counters["polls_per_second"] = benchmark::Counter(
                static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The anchor: net-snmp's asynchronous API getting the same identifiers.
    benchmark::RegisterBenchmark(
        "BM_netsnmp_async_round",
        [](benchmark::State& state) { netsnmp_async_rounds(state, port, names, netsnmp_tally); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    port = free_udp_port();
    krx::testing::peer_process agent(
        "modemagent", {"--port", std::to_string(port), "--modems", "127.1.0.1", std::to_string(modem_count),
                       "--read", community, "--write", community, "--enterprise",
                       std::to_string(loaded_identifiers().enterprise()), "--model", model, "--quiet"});
    const std::string ready = agent.read_line();
    if (ready != "ready " + std::to_string(port) + " " + std::to_string(modem_count)) {
        std::fprintf(stderr, "%s: modemagent did not start: %s\n", program, ready.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (units_tally.rate() > 0 && netsnmp_tally.rate() > 0)
        std::printf("status polls per second: units %.0f, net-snmp asynchronous GET %.0f, ratio %.2f\n",
                    units_tally.rate(), netsnmp_tally.rate(), units_tally.rate() / netsnmp_tally.rate());
    return 0;
}

} // namespace bench_support
