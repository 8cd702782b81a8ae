// The QX520L driver at the scale of a large hub: 5,000 unit objects (MIBDEVICE_SCALE_MODEMS) on one
// modemagent, one address each, on 2 cores, beside a plain net-snmp asynchronous GET loop of the same 17
// objects per modem against the same agent in the same run.
//
//   round   one status poll of every modem, all answering, 32 requests in flight: the driver's polls as
//           its scheduler fires them (OnTimer, through the session's window) beside net-snmp's
//           snmp_async_send from the callback of each response; real time and CPU.
//   steady  every tenth modem silent, every modem polled each interval (MIBDEVICE_SCALE_INTERVAL seconds,
//           10 by default) for three intervals after the first: the driver with its own scheduler (the
//           first polls spread over the interval as a start spreads them) beside a net-snmp loop that
//           sends each modem's next GET an interval after its last one ended; CPU, the most threads of the
//           process, its resident memory, and per answering modem the polls the agent saw in each interval.
//   first start  a Start's batch of every modem's status poll placed in a new scheduler, beside the same
//           count of due times pushed into a bare heap.
//
// The agent logs every request it gets; a reader thread counts them per modem (the same in both ways).
#include <driver_hooks.h>
#include <manager.h>
#include <qx520_unit.h>

#include "bench_support.h"
#include "snmp_anchor.h"
#include "unit_poll_bench.h"

#include <krx/snmp.h>
#include <krx/snmp/session.h>
#include <mibdevice/identifiers.h>

#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bench_support;
using namespace mibdevice;
using std::chrono::duration;
using std::chrono::milliseconds;

constexpr std::uint32_t fleet_base = 0x7f030001; // 127.3.0.1 on
constexpr int in_flight = 32;

int g_modems = 5000;
int g_interval_s = 10;
constexpr int g_rounds = 3;
std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 17 identifiers of a status poll

bool silent(int m) {
    return m % 10 == 9;
}

std::string address_of(int m) {
    in_addr a{htonl(fleet_base + static_cast<std::uint32_t>(m))};
    return inet_ntoa(a);
}

double cpu_seconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status, in its own unit (kB for memory).
long status_field(const char* name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0 && line.size() > std::strlen(name) && line[std::strlen(name)] == ':')
            return std::atol(line.c_str() + std::strlen(name) + 1);
    return -1;
}

// The agent, started with pipes of our own (its log is read buffered, a line at a time), and the count of
// the requests it logged per modem: each distinct request id once, with the time it was first seen.
class fleet_agent {
public:
    fleet_agent() {
        g_port = free_udp_port();
        std::vector<std::string> args{agent_path()};
        for (auto& a : modemagent_args(g_port, address_of(0), g_modems, "qx520l"))
            args.push_back(std::move(a));
        args.push_back("--object");
        args.push_back("1.3.6.1.4.1." + std::to_string(loaded_identifiers().enterprise()) +
                       ".21.1.8.7.0=s:000");
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = ::fdopen(in[1], "w");
        m_output = ::fdopen(out[0], "r");
        m_ready = next_line() == "ready " + std::to_string(g_port) + " " + std::to_string(g_modems);
        m_index.reserve(static_cast<std::size_t>(g_modems));
        for (int m = 0; m < g_modems; ++m)
            m_index.emplace(address_of(m), m);
        m_seen.resize(static_cast<std::size_t>(g_modems));
        m_reader = std::thread([this] { read(); });
    }
    ~fleet_agent() {
        if (m_input)
            std::fclose(m_input); // the agent ends at the end of its input
        if (m_reader.joinable())
            m_reader.join();
        if (m_output)
            std::fclose(m_output);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }

    // Makes every tenth modem silent (or answering again) and waits for the agent's answers.
    void set_silence(bool on) {
        const long before = m_oks.load();
        long sent = 0;
        for (int m = 0; m < g_modems; ++m)
            if (silent(m)) {
                std::fprintf(m_input, "fault %s get %s\n", address_of(m).c_str(), on ? "silent" : "clear");
                ++sent;
            }
        std::fflush(m_input);
        while (m_oks.load() < before + sent)
            std::this_thread::sleep_for(milliseconds(10));
    }

    // The times of the distinct requests of each modem from now on.
    void clear() {
        std::lock_guard lock(m_lock);
        for (auto& s : m_seen)
            s.clear();
    }
    std::vector<std::vector<clock_type::time_point>> taken() {
        std::lock_guard lock(m_lock);
        std::vector<std::vector<clock_type::time_point>> times(m_seen.size());
        for (std::size_t m = 0; m < m_seen.size(); ++m)
            for (const auto& [id, at] : m_seen[m])
                times[m].push_back(at);
        for (auto& t : times)
            std::sort(t.begin(), t.end());
        return times;
    }

private:
    static std::string agent_path() {
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
        return path.substr(0, path.rfind('/') + 1) + "modemagent";
    }

    std::string next_line() {
        char* text = nullptr;
        std::size_t size = 0;
        const ssize_t n = ::getline(&text, &size, m_output);
        std::string line = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
        std::free(text);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    void read() {
        char* text = nullptr;
        std::size_t size = 0;
        for (ssize_t n; (n = ::getline(&text, &size, m_output)) > 0;) {
            const std::string_view line(text, static_cast<std::size_t>(n));
            if (line.rfind("ok", 0) == 0) {
                ++m_oks;
                continue;
            }
            if (line.rfind("request ", 0) != 0)
                continue;
            const auto space = line.find(' ', 8);
            const auto id_at = line.find(" id=");
            if (space == std::string_view::npos || id_at == std::string_view::npos)
                continue;
            auto found = m_index.find(std::string(line.substr(8, space - 8)));
            if (found == m_index.end())
                continue;
            const long id = std::atol(text + id_at + 4);
            std::lock_guard lock(m_lock);
            m_seen[static_cast<std::size_t>(found->second)].emplace(id, clock_type::now());
        }
        std::free(text);
    }

    pid_t m_pid = -1;
    FILE* m_input = nullptr;
    FILE* m_output = nullptr;
    bool m_ready = false;
    std::unordered_map<std::string, int> m_index;
    std::mutex m_lock; // m_seen
    std::vector<std::unordered_map<long, clock_type::time_point>> m_seen;
    std::atomic<long> m_oks{0};
    std::thread m_reader;
};

fleet_agent* g_agent = nullptr;

struct figures {
    double seconds = 0;
    double cpu = 0;
    long threads = 0;
    long rss_kb = 0;
    int answering = 0;
    int kept_interval = 0; // answering modems polled in each interval
    double worst_gap = 0;  // the longest time between two polls of one answering modem
};
figures g_driver_round, g_netsnmp_round, g_driver_steady, g_netsnmp_steady;

// Every answering modem's polls over the window: one in each interval, and the longest gap.
// A poll counts for an interval up to this late (a poll is armed an interval after the last one ended).
constexpr milliseconds grace{500};

void judge(figures& f, clock_type::time_point from, clock_type::time_point to) {
    const auto times = g_agent->taken();
    const auto interval = std::chrono::seconds(g_interval_s);
    for (int m = 0; m < g_modems; ++m) {
        if (silent(m))
            continue;
        ++f.answering;
        const auto& t = times[static_cast<std::size_t>(m)];
        bool kept = true;
        for (auto start = from; start + interval + grace <= to; start += interval)
            kept = kept && std::any_of(t.begin(), t.end(),
                                       [&](auto at) { return at >= start && at < start + interval + grace; });
        for (std::size_t i = 1; i < t.size(); ++i)
            if (t[i] >= from)
                f.worst_gap = std::max(f.worst_gap, duration<double>(t[i] - t[i - 1]).count());
        f.kept_interval += kept ? 1 : 0;
    }
}

// The driver's units, outside any manager list, as the module makes them; the manager gives the session
// and the settings.
struct driver_fleet {
    krx::com::com_ptr<IUnknown> manager_held;
    CManager* manager = nullptr;
    std::vector<krx::com::com_ptr<cppISnmpUnit>> units;

    bool make() {
        CComObject<CManager>* made = nullptr;
        if (FAILED(CComObject<CManager>::CreateInstance(&made)))
            return false;
        manager = made;
        manager_held = krx::com::com_ptr<IUnknown>(static_cast<IPersist*>(made));
        SNMP_MANAGER_DATA settings{g_interval_s, 15, 3, 40, nullptr, nullptr};
        manager->WriteSettings(&settings);
        set_request_tuning({g_port, 3, milliseconds(5000)});
        for (int m = 0; m < g_modems; ++m) {
            auto unit = CQx520LUnit::create(fleet_base + static_cast<std::uint32_t>(m));
            auto& impl = *static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(unit.get()));
            impl.m_read_community = community;
            impl.m_write_community = community;
            units.push_back(std::move(unit));
        }
        return true;
    }
    IKrxTimerCallback* timer(std::size_t m) {
        return static_cast<IKrxTimerCallback*>(
            static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(units[m].get())));
    }
    bool all_answered() {
        for (std::size_t m = 0; m < units.size(); ++m) {
            LONG count = -2;
            static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(units[m].get()))->GetAlarmCount(&count);
            if (count != 0)
                return false;
        }
        return true;
    }
    ~driver_fleet() {
        for (auto& unit : units)
            unit->shutdown();
    }
};

void BM_driver_round(benchmark::State& state) {
    driver_fleet fleet;
    if (!fleet.make()) {
        state.SkipWithError("no manager");
        return;
    }
    fleet.manager->session().set_window(in_flight);
    for (auto _ : state) {
        const double cpu = cpu_seconds();
        const auto start = clock_type::now();
        for (std::size_t m = 0; m < fleet.units.size(); ++m)
            fleet.timer(m)->OnTimer(status_poll_entry);
        scheduler().drain();
        g_driver_round.seconds += duration<double>(clock_type::now() - start).count();
        g_driver_round.cpu += cpu_seconds() - cpu;
        g_driver_round.answering += g_modems;
    }
    if (!fleet.all_answered())
        state.SkipWithError("a poll failed");
}

// net-snmp: one session per modem, each modem's next GET from a heap of due times, the select over a large
// descriptor set.
struct netsnmp_fleet {
    std::vector<netsnmp_session*> sessions;
    std::unordered_map<netsnmp_session*, int> index;
    int done = 0;
    int failures = 0;
    std::vector<int> out; // requests out per modem
    using due = std::pair<clock_type::time_point, int>;
    std::priority_queue<due, std::vector<due>, std::greater<>> next;
    bool steady = false;
    int sent = 0;
    int total = 0;

    bool open() {
        for (int m = 0; m < g_modems; ++m) {
            netsnmp_session settings;
            snmp_sess_init(&settings);
            settings.version = SNMP_VERSION_2c;
            std::string peer = address_of(m) + ":" + std::to_string(g_port);
            settings.peername = peer.data();
            settings.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
            settings.community_len = std::strlen(community);
            settings.retries = 3;
            settings.timeout = 5'000'000;
            settings.callback = &netsnmp_fleet::received;
            settings.callback_magic = this;
            netsnmp_session* opened = snmp_open(&settings);
            if (!opened)
                return false;
            index.emplace(opened, m);
            sessions.push_back(opened);
        }
        out.assign(sessions.size(), 0);
        return true;
    }
    ~netsnmp_fleet() {
        for (auto* s : sessions)
            snmp_close(s);
    }

    void send(int m) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        for (const auto& name : g_names) {
            std::vector<::oid> arcs(name.begin(), name.end());
            snmp_add_null_var(pdu, arcs.data(), arcs.size());
        }
        ++sent;
        if (!snmp_send(sessions[static_cast<std::size_t>(m)], pdu)) {
            snmp_free_pdu(pdu);
            ++failures;
            ended(m);
            return;
        }
        ++out[static_cast<std::size_t>(m)];
    }
    void ended(int m) {
        ++done;
        if (steady)
            next.emplace(clock_type::now() + std::chrono::seconds(g_interval_s), m);
        else if (sent < total)
            send(sent);
    }
    static int received(int operation, netsnmp_session* session, int, netsnmp_pdu* pdu, void* magic) {
        auto* self = static_cast<netsnmp_fleet*>(magic);
        const int m = self->index.at(session);
        --self->out[static_cast<std::size_t>(m)];
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->errstat != SNMP_ERR_NOERROR)
            ++self->failures;
        self->ended(m);
        return 1;
    }
    // Serves the requests until done reaches `until` or the clock reaches `end`.
    void serve(int until, clock_type::time_point end) {
        netsnmp_large_fd_set reads;
        netsnmp_large_fd_set_init(&reads, g_modems + 64);
        while (done < until && clock_type::now() < end) {
            const auto now = clock_type::now();
            while (!next.empty() && next.top().first <= now) {
                const int m = next.top().second;
                next.pop();
                send(m);
            }
            int width = 0;
            int block = 1;
            NETSNMP_LARGE_FD_ZERO(&reads);
            timeval timeout{};
            snmp_select_info2(&width, &reads, &timeout, &block);
            if (!next.empty()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::microseconds>(next.top().first - now);
                const timeval due{static_cast<time_t>(std::max<long>(0, left.count()) / 1000000),
                                  static_cast<suseconds_t>(std::max<long>(0, left.count()) % 1000000)};
                if (block || timercmp(&due, &timeout, <))
                    timeout = due;
                block = 0;
            }
            const int ready =
                netsnmp_large_fd_set_select(width, &reads, nullptr, nullptr, block ? nullptr : &timeout);
            if (ready > 0)
                snmp_read2(&reads);
            else if (ready == 0)
                snmp_timeout();
        }
        netsnmp_large_fd_set_cleanup(&reads);
    }
};

void BM_netsnmp_round(benchmark::State& state) {
    krx::snmp::library_lock lock;
    netsnmp_fleet fleet;
    if (!fleet.open()) {
        state.SkipWithError("snmp_open failed");
        return;
    }
    for (auto _ : state) {
        const double cpu = cpu_seconds();
        const auto start = clock_type::now();
        fleet.done = fleet.sent = 0;
        fleet.total = g_modems;
        for (int w = 0; w < in_flight; ++w)
            fleet.send(fleet.sent);
        fleet.serve(g_modems, clock_type::time_point::max());
        g_netsnmp_round.seconds += duration<double>(clock_type::now() - start).count();
        g_netsnmp_round.cpu += cpu_seconds() - cpu;
        g_netsnmp_round.answering += g_modems;
    }
    if (fleet.failures)
        state.SkipWithError("a request failed");
}

// Samples the process's threads until stopped; the most seen.
class thread_watch {
public:
    thread_watch()
        : m_thread([this] {
              while (!m_stop) {
                  m_most = std::max(m_most.load(), status_field("Threads"));
                  std::this_thread::sleep_for(milliseconds(100));
              }
          }) {}
    long stop() {
        m_stop = true;
        m_thread.join();
        return m_most;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_most{0};
    std::thread m_thread;
};

void BM_driver_steady(benchmark::State& state) {
    driver_fleet fleet;
    if (!fleet.make()) {
        state.SkipWithError("no manager");
        return;
    }
    g_agent->set_silence(true);
    for (auto _ : state) {
        thread_watch watch;
        const auto interval = std::chrono::seconds(g_interval_s);
        // As the manager's Start: the session takes requests, the scheduler runs, the first polls spread.
        fleet.manager->session().accept_asynchronous();
        scheduler().start();
        for (std::size_t m = 0; m < fleet.units.size(); ++m)
            scheduler().schedule(status_poll_entry, fleet.timer(m),
                                 static_cast<LONG>(g_interval_s * 1000LL * static_cast<long long>(m) /
                                                   static_cast<long long>(fleet.units.size())),
                                 false, false);
        std::this_thread::sleep_for(interval);
        g_agent->clear();
        const double cpu = cpu_seconds();
        const auto from = clock_type::now();
        std::this_thread::sleep_for(interval * g_rounds + grace);
        const auto to = clock_type::now();
        g_driver_steady.cpu = cpu_seconds() - cpu;
        g_driver_steady.seconds = duration<double>(to - from).count();
        g_driver_steady.rss_kb = status_field("VmRSS");
        // As the manager's Stop.
        fleet.manager->session().refuse_asynchronous();
        scheduler().stop();
        scheduler().drain();
        g_driver_steady.threads = watch.stop();
        judge(g_driver_steady, from, to);
    }
    g_agent->set_silence(false);
}

void BM_netsnmp_steady(benchmark::State& state) {
    krx::snmp::library_lock lock;
    netsnmp_fleet fleet;
    if (!fleet.open()) {
        state.SkipWithError("snmp_open failed");
        return;
    }
    g_agent->set_silence(true);
    for (auto _ : state) {
        thread_watch watch;
        const auto interval = std::chrono::seconds(g_interval_s);
        fleet.steady = true;
        const auto start = clock_type::now();
        for (int m = 0; m < g_modems; ++m)
            fleet.next.emplace(start + interval * m / g_modems, m);
        fleet.serve(INT32_MAX, start + interval);
        g_agent->clear();
        const double cpu = cpu_seconds();
        const auto from = clock_type::now();
        fleet.serve(INT32_MAX, from + interval * g_rounds + grace);
        const auto to = clock_type::now();
        g_netsnmp_steady.cpu = cpu_seconds() - cpu;
        g_netsnmp_steady.seconds = duration<double>(to - from).count();
        g_netsnmp_steady.rss_kb = status_field("VmRSS");
        g_netsnmp_steady.threads = watch.stop();
        judge(g_netsnmp_steady, from, to);
    }
    g_agent->set_silence(false);
}

// A unit that is never fired: the polls below are armed an interval ahead.
class idle_unit final : public IKrxTimerCallback {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = riid == IID_IUnknown || riid == IID_IKrxTimerCallback ? static_cast<IKrxTimerCallback*>(this)
                                                                     : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnTimer(ULONG) override { return S_OK; }
};

// Mean seconds of the two rows below, for the summary.
struct mean_time {
    double seconds = 0;
    std::int64_t runs = 0;
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
mean_time g_first_start;
mean_time g_bare_heap;

// A first Start (an activation): every modem's status poll armed in one batch into a new scheduler, from
// the hand-over until the batch is placed (armed() places it first). Beside it, the same count of due
// times pushed one by one into a bare heap.
void BM_first_start_batch(benchmark::State& state) {
    std::vector<idle_unit> units(static_cast<std::size_t>(g_modems));
    std::vector<poll_scheduler::arming> armings;
    for (std::size_t m = 0; m < units.size(); ++m)
        armings.push_back({&units[m], static_cast<LONG>(g_interval_s * 1000LL * static_cast<long long>(m) /
                                                        static_cast<long long>(units.size()))});
    for (auto _ : state) {
        state.PauseTiming();
        auto batch_scheduler = std::make_unique<poll_scheduler>();
        batch_scheduler->start();
        state.ResumeTiming();
        const auto from = clock_type::now();
        batch_scheduler->schedule(status_poll_entry, armings, false, false, true);
        if (!batch_scheduler->armed(status_poll_entry, armings.back().unit)) {
            state.SkipWithError("the batch was not placed");
            return;
        }
        g_first_start.seconds += duration<double>(clock_type::now() - from).count();
        ++g_first_start.runs;
        state.PauseTiming();
        batch_scheduler->stop();
        batch_scheduler.reset();
        state.ResumeTiming();
    }
}

void BM_bare_heap_of_the_batch(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(g_modems);
    for (auto _ : state) {
        const auto from = clock_type::now();
        std::vector<std::pair<long long, std::size_t>> heap;
        for (std::size_t m = 0; m < count; ++m) {
            heap.emplace_back(
                g_interval_s * 1000LL * static_cast<long long>(m) / static_cast<long long>(count), m);
            std::push_heap(heap.begin(), heap.end(), std::greater<>());
        }
        benchmark::DoNotOptimize(heap.data());
        g_bare_heap.seconds += duration<double>(clock_type::now() - from).count();
        ++g_bare_heap.runs;
    }
}

BENCHMARK(BM_first_start_batch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_bare_heap_of_the_batch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_driver_round)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_netsnmp_round)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_driver_steady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_netsnmp_steady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double ratio_of(double a, double b) {
    return b > 0 ? a / b : 0;
}

void print_steady(const char* way, const figures& f) {
    std::printf(
        "  %-8s CPU %.2f s over %.1f s, answering modems polled in every interval %d of %d (longest gap "
        "%.2f s), threads at most %ld, resident %ld kB\n",
        way, f.cpu, f.seconds, f.kept_interval, f.answering, f.worst_gap, f.threads, f.rss_kb);
}

} // namespace

int main(int argc, char** argv) {
    if (const char* n = std::getenv("MIBDEVICE_SCALE_MODEMS"))
        g_modems = std::max(10, std::atoi(n));
    if (const char* s = std::getenv("MIBDEVICE_SCALE_INTERVAL"))
        g_interval_s = std::max(2, std::atoi(s));
    // Two cores, as the figures are quoted; the agent started next shares them.
    set_up_poll_process();
    g_names = loaded_identifiers().status_poll(record::qx520l_unit);

    fleet_agent agent;
    if (!agent.ready()) {
        std::fprintf(stderr, "mibdevice_scale_bench: modemagent did not start\n");
        return 1;
    }
    g_agent = &agent;
    const int status = run_on_scratch_store(argc, argv, "mibdevice-scale");

    std::printf("%d modems, 2 cores\n", g_modems);
    if (g_driver_round.answering > 0 && g_netsnmp_round.answering > 0)
        std::printf(
            "status-poll round, %d in flight: driver %.3f s (CPU %.3f s), net-snmp %.3f s (CPU %.3f s); "
            "time ratio %.2f, CPU ratio %.2f\n",
            in_flight, g_driver_round.seconds * g_modems / g_driver_round.answering,
            g_driver_round.cpu * g_modems / g_driver_round.answering,
            g_netsnmp_round.seconds * g_modems / g_netsnmp_round.answering,
            g_netsnmp_round.cpu * g_modems / g_netsnmp_round.answering,
            ratio_of(g_driver_round.seconds, g_netsnmp_round.seconds),
            ratio_of(g_driver_round.cpu, g_netsnmp_round.cpu));
    if (g_driver_steady.answering > 0 || g_netsnmp_steady.answering > 0)
        std::printf("steady polling, every tenth modem silent, interval %d s, %d intervals:\n", g_interval_s,
                    g_rounds);
    if (g_driver_steady.answering > 0)
        print_steady("driver", g_driver_steady);
    if (g_netsnmp_steady.answering > 0)
        print_steady("net-snmp", g_netsnmp_steady);
    if (g_driver_steady.answering > 0 && g_netsnmp_steady.answering > 0)
        std::printf("  CPU ratio %.2f\n", ratio_of(g_driver_steady.cpu, g_netsnmp_steady.cpu));
    if (g_first_start.runs > 0 && g_bare_heap.runs > 0)
        std::printf("first Start's batch of %d status polls placed: %.1f us, bare heap %.1f us, ratio %.1f\n",
                    g_modems, g_first_start.mean() * 1e6, g_bare_heap.mean() * 1e6,
                    ratio_of(g_first_start.mean(), g_bare_heap.mean()));
    return status;
}
