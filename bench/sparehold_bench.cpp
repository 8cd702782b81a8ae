// One poll of 200 simulated Sentry3 strips of 24 ports (modemagent): through the module's drivers (GET of
// the port count, then GETBULK of the states, each strip on a pool work item as the strip poll runs) and
// through net-snmp's own asynchronous API (one thread, one session per strip, the GETBULK sent from the
// callback of the GET), on the same objects in the same run. Prints both rates and their ratio at the end.
//
// And the time from a fault event to the restoration record: a manager in this process (the test fixture's
// site, event log, trap service and units), a group of two outlets of one of those strips that fail over to
// each other in turn, beside the one exchange a failover cannot do without: a synchronous net-snmp SET of
// the same control object of the same strip.
#include <objects.h>
#include <power_strip.h>
#include <sparehold_testing.h>

#include <krx/snmp.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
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

constexpr int strip_count = 200;
constexpr int port_count = 24;
constexpr std::uint32_t first_strip = 0x7F020001; // 127.2.0.1
const char* const community = "bench";
// The strip of the failovers, with the communities the rig's strips are made with.
constexpr std::uint32_t failover_strip = 0x7F020101; // 127.2.1.1
const char* const failover_address = "127.2.1.1/public/private";

std::uint16_t g_port = 0;

struct tally {
    std::int64_t strips = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? static_cast<double>(strips) / seconds : 0; }
};
tally g_driver_tally;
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

// The module's drivers, each strip's refresh a long work item, as the strip poll queues it.
void BM_driver_poll(benchmark::State& state) {
    std::vector<std::shared_ptr<sparehold::power_strip>> strips;
    for (int i = 0; i < strip_count; ++i)
        strips.push_back(sparehold::make_power_strip(
            1, {first_strip + static_cast<std::uint32_t>(i), community, community, g_port}));
    std::atomic<int> failures{0};
    for (auto _ : state) {
        auto start = clock_type::now();
        std::mutex lock;
        std::condition_variable changed;
        int done = 0;
        for (auto& strip : strips) {
            sparehold::queue_work(
                [&, strip] {
                    try {
                        if (strip->refresh() != port_count)
                            ++failures;
                    } catch (...) {
                        ++failures;
                    }
                    std::lock_guard finished(lock);
                    ++done;
                    changed.notify_all();
                },
                true);
        }
        std::unique_lock wait(lock);
        changed.wait(wait, [&] { return done == strip_count; });
        g_driver_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        g_driver_tally.strips += strip_count;
    }
    if (failures)
        state.SkipWithError("a poll failed");
    state.counters["strips_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * strip_count, benchmark::Counter::kIsRate);
}

const std::vector<::oid> count_oid = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 2, 1, 9, 1, 1};
const std::vector<::oid> state_column = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 3, 1, 10};

struct async_poll {
    std::vector<netsnmp_session*> sessions;
    int done = 0;
    int failures = 0;

    static int received(int operation, netsnmp_session* session, int, netsnmp_pdu* pdu, void* magic) {
        auto* self = static_cast<async_poll*>(magic);
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->errstat != SNMP_ERR_NOERROR ||
            !pdu->variables) {
            ++self->failures;
            ++self->done;
            return 1;
        }
        if (pdu->variables->type == ASN_INTEGER &&
            snmp_oid_compare(pdu->variables->name, pdu->variables->name_length, count_oid.data(),
                             count_oid.size()) == 0) {
            long ports = *pdu->variables->val.integer;
            netsnmp_pdu* bulk = snmp_pdu_create(SNMP_MSG_GETBULK);
            bulk->non_repeaters = 0;
            bulk->max_repetitions = ports;
            snmp_add_null_var(bulk, state_column.data(), state_column.size());
            if (!snmp_async_send(session, bulk, &async_poll::received, self)) {
                snmp_free_pdu(bulk);
                ++self->failures;
                ++self->done;
            }
            return 1;
        }
        int states = 0;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            ++states;
        if (states != port_count)
            ++self->failures;
        ++self->done;
        return 1;
    }
};

void BM_netsnmp_async_poll(benchmark::State& state) {
    krx::snmp::library_lock lock;
    async_poll poll;
    for (int i = 0; i < strip_count; ++i) {
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.version = SNMP_VERSION_2c;
        in_addr address{htonl(first_strip + static_cast<std::uint32_t>(i))};
        std::string peer = std::string(inet_ntoa(address)) + ":" + std::to_string(g_port);
        settings.peername = peer.data();
        settings.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
        settings.community_len = std::strlen(community);
        settings.retries = 1;
        settings.timeout = 1'000'000;
        netsnmp_session* opened = snmp_open(&settings);
        if (!opened) {
            state.SkipWithError("snmp_open failed");
            break;
        }
        poll.sessions.push_back(opened);
    }
    if (poll.sessions.size() == static_cast<std::size_t>(strip_count)) {
        for (auto _ : state) {
            auto start = clock_type::now();
            poll.done = 0;
            for (auto* session : poll.sessions) {
                netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
                snmp_add_null_var(pdu, count_oid.data(), count_oid.size());
                if (!snmp_async_send(session, pdu, &async_poll::received, &poll)) {
                    snmp_free_pdu(pdu);
                    ++poll.failures;
                    ++poll.done;
                }
            }
            while (poll.done < strip_count) {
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
            g_netsnmp_tally.strips += strip_count;
        }
        if (poll.failures)
            state.SkipWithError("a poll failed");
        state.counters["strips_per_second"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * strip_count, benchmark::Counter::kIsRate);
    }
    for (auto* opened : poll.sessions)
        snmp_close(opened);
}

BENCHMARK(BM_driver_poll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_poll)->Unit(benchmark::kMillisecond)->UseRealTime();

tally g_failover_tally;
tally g_set_tally;

// The event log of the manager: wakes the bench at each restoration record.
class waking_log : public krx::modulekit::testing::fake_event_log {
public:
    HRESULT LogEvent(REFGUID kind, ULONG size, BYTE* data, LPWSTR source, IMoniker* moniker,
                     SID* sid) override {
        std::lock_guard hold(m_mutex);
        fake_event_log::LogEvent(kind, size, data, source, moniker, sid);
        if (IsEqualGUID(kind, sparehold::restored_event_kind))
            ++m_restored;
        m_changed.notify_all();
        return S_OK;
    }
    // Waits for the restoration record after the count seen; false after 10 s without one.
    bool wait_after(int seen) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_restored > seen; });
    }
    int restored() {
        std::lock_guard hold(m_mutex);
        return m_restored;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_restored = 0;
};

// The fixture of the failover tests as a plain object: a manager through its life cycle in this process.
class failover_rig : public sparehold_test::sparehold_fixture {
public:
    void TestBody() override {}

    // The tree: strip failover_strip of 24 ports, its outlets 0 (unit a, Primary, configuration backed up)
    // and 1 (unit b, Backup) in one group. False when a step fails.
    bool open() {
        SetUpTestSuite();
        sparehold::set_strip_agent_port(g_port);
        SetUp();
        // Again with the waking log, which the manager takes at Connect.
        if (manager->Save() != S_OK)
            return fail("the manager could not save");
        stop();
        log = sparehold_test::make_object<waking_log>();
        objects->log = sparehold_test::com_ptr<krx::modulekit::testing::fake_event_log>(log.get());
        start();
        top = create_container(nullptr, u"Hub");
        strip = create_strip(top.get(), failover_strip, POWER_STRIP_TYPE_SENTRY3);
        for (int i = 0; i < 600 && outlets.size() < 2; ++i) {
            outlets = outlets_of(strip.get());
            if (outlets.size() < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (outlets.size() < 2)
            return fail("the strip's outlets did not come");
        group = create_group(top.get(), u"modems");
        for (std::size_t i = 0; i < 2; ++i) {
            units.push_back(sparehold_test::fake_unit::make(i == 0 ? u"a" : u"b"));
            if (outlets[i]->SetDevice(units[i].get()) != S_OK ||
                group->InsertOutlet(outlets[i].get()) != S_OK ||
                outlets[i]->SetRole(i == 0 ? REDUNDANCY_OUTLET_ROLE_PRIMARY
                                           : REDUNDANCY_OUTLET_ROLE_BACKUP) != S_OK)
                return fail("an outlet could not be set up");
        }
        units[0]->configuration = "config";
        if (manager->SetEnabled(TRUE) != S_OK || outlets[0]->BackupConfiguration() != S_OK)
            return fail("the configuration could not be backed up");
        return true;
    }
    static bool fail(const char* step) {
        std::fprintf(stderr, "sparehold_bench: %s: %s\n", step, sparehold_test::error_text().c_str());
        return false;
    }
    void close() {
        outlets.clear();
        group = nullptr;
        strip = nullptr;
        top = nullptr;
        TearDown();
    }
    // The failed outlet becomes a spare again for the next turn.
    bool make_spare(std::size_t port) {
        return outlets[port]->SetRole(REDUNDANCY_OUTLET_ROLE_BACKUP) == S_OK;
    }
    void fault(std::size_t port) { equipment->fault(units[port]->name); }

    sparehold_test::com_ptr<waking_log> log;
    sparehold_test::com_ptr<IRedundancyContainer> top;
    sparehold_test::com_ptr<IRedundancyStrip> strip;
    sparehold_test::com_ptr<IRedundancyGroup> group;
    std::vector<sparehold_test::com_ptr<IRedundancyOutlet>> outlets;
    std::vector<sparehold_test::com_ptr<sparehold_test::fake_unit>> units;
};

// A fault of the Primary outlet's unit until the restoration record is logged; the outlets take turns.
void BM_fault_to_restoration_record(benchmark::State& state) {
    failover_rig rig;
    if (!rig.open()) {
        state.SkipWithError("the tree could not be built");
        rig.close();
        return;
    }
    std::size_t primary = 0;
    for (auto _ : state) {
        const int seen = rig.log->restored();
        auto start = clock_type::now();
        rig.fault(primary);
        if (!rig.log->wait_after(seen)) {
            state.SkipWithError("no restoration record");
            break;
        }
        g_failover_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        ++g_failover_tally.strips;
        state.PauseTiming();
        if (!rig.make_spare(primary))
            state.SkipWithError("the failed outlet did not become a spare");
        primary = 1 - primary;
        state.ResumeTiming();
    }
    rig.close();
}

// The anchor: one synchronous SET of the control object of port 1 of the failovers' strip.
void BM_netsnmp_set(benchmark::State& state) {
    krx::snmp::library_lock lock;
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_2c;
    in_addr address{htonl(failover_strip)};
    std::string peer = std::string(inet_ntoa(address)) + ":" + std::to_string(g_port);
    settings.peername = peer.data();
    const char* write = "private";
    settings.community = reinterpret_cast<u_char*>(const_cast<char*>(write));
    settings.community_len = std::strlen(write);
    settings.retries = 1;
    settings.timeout = 1'000'000;
    netsnmp_session* session = snmp_open(&settings);
    if (!session) {
        state.SkipWithError("snmp_open failed");
        return;
    }
    const std::vector<::oid> control = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 3, 1, 11, 1, 1, 1};
    long value = 2;
    for (auto _ : state) {
        auto start = clock_type::now();
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_SET);
        snmp_pdu_add_variable(pdu, control.data(), control.size(), ASN_INTEGER, &value, sizeof value);
        netsnmp_pdu* response = nullptr;
        int status = snmp_synch_response(session, pdu, &response);
        bool good = status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        if (!good) {
            state.SkipWithError("the SET failed");
            break;
        }
        g_set_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        ++g_set_tally.strips;
    }
    snmp_close(session);
}

BENCHMARK(BM_fault_to_restoration_record)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_set)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    krx::testing::scratch_dir root("sparehold-bench-root");
    ::setenv("KRX_ROOT", root.path().c_str(), 1);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    krx::testing::scratch_dir folder("sparehold-bench");
    std::string table = folder.path() + "/sentry3.table";
    {
        std::ofstream out(table);
        out << "1.3.6.1.4.1.1718.3.2.2.1.9.1.1 i:" << port_count << "\n";
        for (int port = 1; port <= port_count; ++port)
            out << "1.3.6.1.4.1.1718.3.2.3.1.10.1.1." << port << " i:" << (port % 2) << "\n";
        for (int port = 1; port <= port_count; ++port)
            out << "1.3.6.1.4.1.1718.3.2.3.1.11.1.1." << port << " i:0\n";
    }
    g_port = free_udp_port();
    sparehold::set_strip_agent_port(g_port);
    krx::testing::peer_process agent("modemagent",
                                     {"--port", std::to_string(g_port), "--modems", "127.2.0.1",
                                      std::to_string(strip_count), "--modem", failover_address, "--read",
                                      community, "--write", community, "--table", table, "--quiet"});
    const std::string ready = agent.read_line();
    if (ready != "ready " + std::to_string(g_port) + " " + std::to_string(strip_count + 1)) {
        std::fprintf(stderr, "sparehold_bench: modemagent did not start: %s\n", ready.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_driver_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("strips polled per second: drivers %.0f, net-snmp asynchronous %.0f, ratio %.2f\n",
                    g_driver_tally.rate(), g_netsnmp_tally.rate(),
                    g_driver_tally.rate() / g_netsnmp_tally.rate());
    if (g_failover_tally.strips > 0 && g_set_tally.strips > 0) {
        const double failover = g_failover_tally.seconds / static_cast<double>(g_failover_tally.strips);
        const double set = g_set_tally.seconds / static_cast<double>(g_set_tally.strips);
        std::printf("fault to restoration record: %.3f ms, net-snmp SET %.3f ms, ratio %.2f\n",
                    failover * 1e3, set * 1e3, failover / set);
    }
    return 0;
}
