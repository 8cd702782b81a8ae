// The program of a unit-poll benchmark: one round of status polls of 1,000 units of one model (the driver's
// unit objects in this process's manager, answered by modemagent) on 2 cores, each fired as the scheduler
// fires a unit's status poll and run to its end through the poll lane and the session's asynchronous path,
// beside net-snmp's own asynchronous GET of the same identifiers per modem (the unit's, modulator's and
// demodulator's status fields) in the same run. Prints the rates and their ratio at the end. Its steps (the
// process's set-up, modemagent, the units' rounds, the run) serve the other poll benchmarks too.
#pragma once

#include <driver_hooks.h>
#include <manager.h>
#include <snmp_object.h>

#include <krx/snmp.h>
#include <krx/testing/peer_process.h>
#include <mibdevice/identifiers.h>
#include <mibdevice/record_walkers.h>

#include "snmp_anchor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

namespace bench_support {

// The process of a poll benchmark: two cores, as the figures are quoted, and as many open files as the limit
// allows.
inline void set_up_poll_process() {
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
}

// The identifiers of a status poll of these records, in their order.
template <class... Records>
std::vector<krx::snmp::oid> status_names() {
    std::vector<krx::snmp::binding> status;
    (mibdevice::append_requests<Records>(mibdevice::status_walk, status), ...);
    std::vector<krx::snmp::oid> names;
    for (const auto& b : status)
        names.push_back(b.name);
    return names;
}

// modemagent's arguments for count modems, one address each from first on, answering on port as modems of
// model.
inline std::vector<std::string> modemagent_args(std::uint16_t port, const std::string& first, int count,
                                                const char* model) {
    return {"--port",
            std::to_string(port),
            "--modems",
            first,
            std::to_string(count),
            "--read",
            community,
            "--write",
            community,
            "--enterprise",
            std::to_string(mibdevice::loaded_identifiers().enterprise()),
            "--model",
            model};
}

// modemagent answering the fleet on port as modems of model, with more arguments before "--quiet". Null,
// after a line "<program>: modemagent did not start: ...", when it did not answer ready.
inline std::unique_ptr<krx::testing::peer_process>
start_modemagent(const char* program, std::uint16_t port, const char* model,
                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = modemagent_args(port, "127.1.0.1", modem_count, model);
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--quiet");
    auto agent = std::make_unique<krx::testing::peer_process>("modemagent", args);
    const std::string ready = agent->read_line();
    if (ready != "ready " + std::to_string(port) + " " + std::to_string(modem_count)) {
        std::fprintf(stderr, "%s: modemagent did not start: %s\n", program, ready.c_str());
        return nullptr;
    }
    return agent;
}

// Runs the registered benchmarks: 1 for arguments it does not know, else 0.
inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

struct unit_round_options {
    // The session's window of requests in flight; 0 keeps the session's own.
    std::size_t window = 0;
    // Each round begins with every unit's count unknown and checks that every poll decoded its reply; else
    // the counts are checked once after the last round.
    bool count_unknown_each_round = true;
};

// The units' status polls: every unit's status poll entry fires at once, and the round ends when the
// scheduler has no poll in flight. A count of 0 after a round whose counts began unknown shows that the
// unit's poll decoded its reply in that round.
template <class Unit>
void unit_status_rounds(benchmark::State& state, std::uint16_t port, tally& result,
                        unit_round_options options = {}) {
    using namespace mibdevice;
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
    if (options.window != 0)
        manager->session().set_window(options.window);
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
        if (options.count_unknown_each_round) {
            state.PauseTiming();
            every_count_unknown();
            state.ResumeTiming();
        }
        const auto start = clock_type::now();
        for (std::size_t m = 0; m < units.size(); ++m)
            static_cast<IKrxTimerCallback*>(&impl_of(m))->OnTimer(status_poll_entry);
        scheduler().drain();
        result.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        result.count += modem_count;
        if (options.count_unknown_each_round) {
            state.PauseTiming();
            const bool decoded = every_poll_decoded();
            state.ResumeTiming();
            if (!decoded) {
                state.SkipWithError("a poll failed");
                break;
            }
        }
    }
    if (!options.count_unknown_each_round && !every_poll_decoded())
        state.SkipWithError("a poll failed");
    state.counters["polls_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
}

// Unit is the model's unit class; Records are its unit, modulator and demodulator records, whose status
// fields make the poll.
template <class Unit, class... Records>
int run_unit_poll_bench(int argc, char** argv, const char* program, const char* model) {
    static std::uint16_t port = 0;
    static std::vector<krx::snmp::oid> names;
    static tally units_tally;
    static tally netsnmp_tally;

    set_up_poll_process();
    names = status_names<Records...>();

    benchmark::RegisterBenchmark(
        "BM_unit_status_round",
        [](benchmark::State& state) { unit_status_rounds<Unit>(state, port, units_tally); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The anchor: net-snmp's asynchronous API getting the same identifiers.
    benchmark::RegisterBenchmark(
        "BM_netsnmp_async_round",
        [](benchmark::State& state) { netsnmp_async_rounds(state, port, names, netsnmp_tally); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    port = free_udp_port();
    const auto agent = start_modemagent(program, port, model);
    if (!agent || run_benchmarks(argc, argv) != 0)
        return 1;

    if (units_tally.rate() > 0 && netsnmp_tally.rate() > 0)
        std::printf("status polls per second: units %.0f, net-snmp asynchronous GET %.0f, ratio %.2f\n",
                    units_tally.rate(), netsnmp_tally.rate(), units_tally.rate() / netsnmp_tally.rate());
    return 0;
}

} // namespace bench_support
