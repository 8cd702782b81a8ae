// 20-binding GETs to 1,000 simulated modems (modemagent, QX520L tables) in rounds of one request per modem,
// 32 requests outstanding at a time: through the driver's layer (krx::snmp::session with 32 synchronous
// callers) and through net-snmp's own asynchronous API (one thread, one session per modem, a window of 32),
// on the same requests in the same run. Prints both rates and their ratio at the end.
#include <krx/snmp.h>
#include <krx/snmp/session.h>
#include <krx/testing/peer_process.h>
#include <mibdevice/identifiers.h>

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

using clock_type = std::chrono::steady_clock;

constexpr int modem_count = 1000;
constexpr std::uint32_t first_modem = 0x7f010001; // 127.1.0.1
constexpr int outstanding = 32;
constexpr std::uint32_t enterprise = 32473;
const char* const community = "bench";

std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 20 identifiers of every request

// Requests and real time of each way, over every round it ran.
struct tally {
    std::int64_t requests = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};
tally g_session_tally;
tally g_netsnmp_tally;

std::uint16_t free_udp_port() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// krx::snmp::session: 32 callers each take the next modem of the round until every modem has had its GET.
void BM_session_round(benchmark::State& state) {
    krx::snmp::session session;
    std::vector<krx::snmp::binding> request;
    for (const auto& name : g_names)
        request.push_back(krx::snmp::binding::null_value(name));

    std::mutex lock;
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
                    changed.wait(wait, [&] { return stopping || round != seen; });
                    if (stopping)
                        return;
                    seen = round;
                }
                krx::snmp::target to{
                    .port = g_port, .read_community = community, .write_community = community};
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
            next_modem = 0;
            finished_callers = 0;
            ++round;
            changed.notify_all();
        }
        {
            std::unique_lock wait(lock);
            changed.wait(wait, [&] { return finished_callers == outstanding; });
        }
        g_session_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        g_session_tally.requests += modem_count;
    }
    {
        std::lock_guard end(lock);
        stopping = true;
        changed.notify_all();
    }
    for (auto& caller : callers)
        caller.join();
    if (failures)
        state.SkipWithError("a request failed");
    state.counters["requests_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
}

// net-snmp's asynchronous API: one session per modem, 32 requests in flight, the next sent from the
// callback of each response.
struct async_round {
    std::vector<netsnmp_session*> sessions;
    int sent = 0;
    int done = 0;
    int failures = 0;

    void send_next() {
        if (sent >= modem_count)
            return;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        for (const auto& name : g_names) {
            std::vector<::oid> arcs(name.begin(), name.end());
            snmp_add_null_var(pdu, arcs.data(), arcs.size());
        }
        if (!snmp_async_send(sessions[static_cast<std::size_t>(sent)], pdu, &async_round::received, this)) {
            snmp_free_pdu(pdu);
            ++failures;
            ++done;
        }
        ++sent;
    }

    static int received(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
        auto* self = static_cast<async_round*>(magic);
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->errstat != SNMP_ERR_NOERROR)
            ++self->failures;
        ++self->done;
        self->send_next();
        return 1;
    }
};

void BM_netsnmp_async_round(benchmark::State& state) {
    krx::snmp::library_lock lock;
    async_round round;
    for (int m = 0; m < modem_count; ++m) {
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.version = SNMP_VERSION_2c;
        in_addr address{htonl(first_modem + static_cast<std::uint32_t>(m))};
        std::string peer = std::string(inet_ntoa(address)) + ":" + std::to_string(g_port);
        settings.peername = peer.data();
        settings.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
        settings.community_len = std::strlen(community);
        settings.retries = 3;
        settings.timeout = 5'000'000;
        netsnmp_session* opened = snmp_open(&settings);
        if (!opened) {
            state.SkipWithError("snmp_open failed");
            break;
        }
        round.sessions.push_back(opened);
    }
    if (round.sessions.size() == static_cast<std::size_t>(modem_count)) {
        for (auto _ : state) {
            auto start = clock_type::now();
            round.sent = round.done = 0;
            for (int w = 0; w < outstanding; ++w)
                round.send_next();
            while (round.done < modem_count) {
                int width = 0;
                int block = 1;
                fd_set reads;
                FD_ZERO(&reads);
                timeval timeout{};
                snmp_select_info(&width, &reads, &timeout, &block);
                int ready = ::select(width, &reads, nullptr, nullptr, block ? nullptr : &timeout);
                if (ready > 0)
                    snmp_read(&reads);
                else if (ready == 0)
                    snmp_timeout();
            }
            g_netsnmp_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
            g_netsnmp_tally.requests += modem_count;
        }
        if (round.failures)
            state.SkipWithError("a request failed");
        state.counters["requests_per_second"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
    }
    for (auto* opened : round.sessions)
        snmp_close(opened);
}

BENCHMARK(BM_session_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_round)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A thousand sockets on each side.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const mibdevice::identifiers ids(enterprise);
    const auto& unit = ids.of(mibdevice::record::qx520l_unit);
    g_names.assign(unit.begin(), unit.begin() + 20);

    g_port = free_udp_port();
    krx::testing::peer_process agent(
        "modemagent", {"--port", std::to_string(g_port), "--modems", "127.1.0.1", std::to_string(modem_count),
                       "--read", community, "--write", community, "--enterprise", std::to_string(enterprise),
                       "--model", "qx520l", "--quiet"});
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

    if (g_session_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("requests per second: session %.0f, net-snmp asynchronous %.0f, ratio %.2f\n",
                    g_session_tally.rate(), g_netsnmp_tally.rate(),
                    g_session_tally.rate() / g_netsnmp_tally.rate());
    return 0;
}
