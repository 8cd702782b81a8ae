// 20-binding GETs to 1,000 simulated modems (modemagent, QX520L tables) in rounds of one request per modem,
// 32 requests outstanding at a time: through the driver's layer (krx::snmp::session with 32 synchronous
// callers) and through net-snmp's own asynchronous API (one thread, one session per modem, a window of 32),
// on the same requests in the same run. Prints both rates and their ratio at the end.
#include <krx/snmp.h>
#include <krx/snmp/session.h>
#include <krx/testing/peer_process.h>
#include <mibdevice/identifiers.h>

#include "snmp_anchor.h"

#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace bench_support;

constexpr std::uint32_t enterprise = 32473;

// main fills the port and the names before any benchmark runs; afterwards they are only read, so
// the caller threads use them without a lock.
std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 20 identifiers of every request

// The library may call a benchmark function several times while it settles the iteration count,
// and the tallies add up over all those calls, so the closing ratio covers more rounds than the
// last reported run.
tally g_session_tally;
tally g_netsnmp_tally;

// krx::snmp::session: 32 callers each take the next modem of the round until every modem has had its GET.
void BM_session_round(benchmark::State& state) {
    krx::snmp::session session;
    std::vector<krx::snmp::binding> request;
    for (const auto& name : g_names)
        request.push_back(krx::snmp::binding::null_value(name));

    std::mutex lock;
    // Callers wait on this for a new round and the benchmark thread for the end of one, hence
    // notify_all: a single wake-up could reach the wrong kind of waiter.
    std::condition_variable changed;
    int round = 0;
    int finished_callers = 0;
    bool stopping = false;
    std::atomic<int> next_modem{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < outstanding; ++c) {
        callers.emplace_back([&] {
            int seen = 0;
            for (;;) {
                {
                    std::unique_lock wait(lock);
                    // Both numbers start at 0, so callers sleep until the first round is opened;
                    // comparing with the last round seen keeps a caller from entering the same
                    // round twice.
                    changed.wait(wait, [&] { return stopping || round != seen; });
                    if (stopping)
                        return;
                    seen = round;
                }
                krx::snmp::target to{
                    .port = g_port, .read_community = community, .write_community = community};
                // The atomic increment gives each modem to one caller. Modem 999 gets address
                // 0x7f0103e8, 127.1.3.232. Every caller overshoots once before leaving, so the
                // counter ends a round at 1032.
                for (int m = next_modem++; m < modem_count; m = next_modem++) {
                    to.address = first_modem + static_cast<std::uint32_t>(m);
                    auto reply = session.get(to, request);
                    if (reply.status != krx::snmp::status::success || reply.bindings.size() != request.size())
                        ++failures;
                }
                std::lock_guard done(lock);
                ++finished_callers;
                changed.notify_all();
            }
        });
    }
    for (auto _ : state) {
        auto start = clock_type::now();
        {
            std::lock_guard begin(lock);
            // No caller is still drawing numbers here, as the previous round ended only after all
            // 32 had checked in. The resets and the new round number are published under one lock.
            next_modem = 0;
            finished_callers = 0;
            ++round;
            changed.notify_all();
        }
        {
            std::unique_lock wait(lock);
            // Counting callers instead of modems means that every reply is in when the clock
            // stops.
            changed.wait(wait, [&] { return finished_callers == outstanding; });
        }
        g_session_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        g_session_tally.count += modem_count;
    }
    {
        std::lock_guard end(lock);
        stopping = true;
        changed.notify_all();
    }
    // The threads hold references to this function's locals, the session among them, so they must
    // end before it returns.
    for (auto& caller : callers)
        caller.join();
    if (failures)
        state.SkipWithError("a request failed");
    state.counters["requests_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
}

// The anchor: net-snmp's asynchronous API getting the same identifiers.
void BM_netsnmp_async_round(benchmark::State& state) {
    netsnmp_async_rounds(state, g_port, g_names, g_netsnmp_tally);
}

// Real time is needed because this thread sleeps while the callers work; its CPU time would
// inflate the rate.
BENCHMARK(BM_session_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_round)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A thousand sockets on each side.
    rlimit files{};
    // Raised before the agent starts, since a child process inherits the limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const mibdevice::identifiers ids(enterprise);
    const auto& unit = ids.of(mibdevice::record::qx520l_unit);
    // The unit's list must hold at least 20 identifiers.
    g_names.assign(unit.begin(), unit.begin() + 20);

    g_port = free_udp_port();
    krx::testing::peer_process agent(
        "modemagent", {"--port", std::to_string(g_port), "--modems", "127.1.0.1", std::to_string(modem_count),
                       "--read", community, "--write", community, "--enterprise", std::to_string(enterprise),
                       "--model", "qx520l", "--quiet"});
    // Waits for the agent's line, "ready <port> 1000", so that no request is sent before it
    // answers.
    const std::string ready = agent.read_line();
    if (ready != "ready " + std::to_string(g_port) + " " + std::to_string(modem_count)) {
        std::fprintf(stderr, "snmp_client_bench: modemagent did not start: %s\n", ready.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A benchmark left out by a command-line filter has a rate of 0; the ratio is then not
    // printed.
    if (g_session_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("requests per second: session %.0f, net-snmp asynchronous %.0f, ratio %.2f\n",
                    g_session_tally.rate(), g_netsnmp_tally.rate(),
                    g_session_tally.rate() / g_netsnmp_tally.rate());
    return 0;
}
