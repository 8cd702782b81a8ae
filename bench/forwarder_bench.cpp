// Records per second from LogEvent in the real `ryn` to the syslog socket through the real krx2winlog
// daemon, whose records are rendered by two plug-ins (RYN.ui's server activation, pelc's unit reset),
// beside the event log's own notifications per second to a bare sink of a view in this process, for the same
// LogEvent calls over the same connection. Each event is logged once the one before arrived: the syslog
// socket takes a burst only as far as its queue. Prints the figures and their ratio.
#include "bench_server.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <modulekit/event_log_interface.h>
#include <system/event_log.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using krx::com::com_ptr;

constexpr int batch = 200;
constexpr GUID KIND_ServerActivated = krx::guid("6ED234C3-3718-4ACE-876B-09F6E8AC8625");
constexpr GUID KIND_UnitReset = krx::guid("074642C0-C9AD-4304-8261-598D4C2A00F9");
// A soft reset that failed with a short error text, as pelc reads it.
const BYTE reset_payload[] = {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 'e', 0, 'r', 0};
const BYTE reason_payload[] = {4, 0, 0, 0};

com_ptr<IEventLog> g_log;
// The events this program logged since the bare sink listens.
std::int64_t g_logged = 0;
int g_syslog = -1;

struct tally {
    double seconds = 0;
    std::int64_t records = 0;
    double per_second() const { return seconds > 0 ? static_cast<double>(records) / seconds : 0; }
};
tally g_forwarded, g_notified;

class counting_sink final : public IEventLogViewEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEventLogViewEvents))
            return E_NOINTERFACE;
        *object = static_cast<IEventLogViewEvents*>(this);
        return S_OK;
    }
    // Lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT EventLogged(ULONG) override {
        ++calls;
        return S_OK;
    }
    std::atomic<std::int64_t> calls{0};
};
counting_sink& g_sink = *new counting_sink;

// Logs batch events, each once the one before arrived (arrived(i) waits): the syslog socket takes a
// burst only as far as its queue, and the writer drops what it cannot take rather than wait.
template <class Arrived>
bool log_batch(Arrived&& arrived) {
    for (int i = 0; i < batch; ++i) {
        WCHAR source[] = u"forwarder bench";
        const bool reset = i % 2;
        const HRESULT hr = reset
                               ? g_log->LogEvent(KIND_UnitReset, sizeof reset_payload,
                                                 const_cast<BYTE*>(reset_payload), source, nullptr, nullptr)
                               : g_log->LogEvent(KIND_ServerActivated, sizeof reason_payload,
                                                 const_cast<BYTE*>(reason_payload), source, nullptr, nullptr);
        ++g_logged;
        if (FAILED(hr)) {
            std::fprintf(stderr, "forwarder_bench: LogEvent answered 0x%08X\n", static_cast<unsigned>(hr));
            return false;
        }
        if (!arrived())
            return false;
    }
    return true;
}

// Receives count datagrams from the syslog socket; false when they stop coming for a minute.
bool receive(int count) {
    std::vector<char> buffer(65536);
    for (int got = 0; got < count;) {
        pollfd p{g_syslog, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) {
            std::fprintf(stderr, "forwarder_bench: %d of %d records arrived\n", got, count);
            return false;
        }
        if (::recv(g_syslog, buffer.data(), buffer.size(), 0) > 0)
            ++got;
    }
    return true;
}

void drain() {
    std::vector<char> buffer(65536);
    while (::recv(g_syslog, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
}

template <class Wait>
void timed(benchmark::State& state, tally& into, Wait&& wait) {
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        if (!log_batch(wait)) {
            state.SkipWithError("the records did not arrive");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        into.seconds += seconds;
        into.records += batch;
    }
    state.counters["records/s"] = into.per_second();
}

// LogEvent to the record on the syslog socket, through the daemon and both renderers.
void BM_forwarded_to_syslog(benchmark::State& state) {
    drain();
    timed(state, g_forwarded, [] { return receive(1); });
}

// LogEvent to the conduit view's notification of a bare sink in this process.
void BM_notified_to_a_bare_sink(benchmark::State& state) {
    timed(state, g_notified, [] {
        // Counted before the call: the notification may come back before LogEvent returns.
        const std::int64_t target = g_logged;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_sink.calls.load() < target) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::yield();
        }
        return true;
    });
}

BENCHMARK(BM_forwarded_to_syslog)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_notified_to_a_bare_sink)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The scratch store registered as run.sh registers it, with the build's two renderers listed; the server;
// the forwarder as the service manager starts it, its syslog socket this program's.
class site : public bench_support::server {
public:
    site() : bench_support::server("forwarder_bench") {}
    ~site() override { stop(); }

    bool start() {
        register_modules("KRX.ps.so {B4BEBD12-342D-4BC4-80EA-5B346E662257}\n"
                         "RYN.ps.so {12884C5F-19F9-4E12-97EA-0C1FDC674815}\n"
                         "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
                         "RYN.ui.so\npelc.so\n");
        if (::testing::Test::HasFailure())
            return failed("registration");
        if (!register_server({}) || !start_server())
            return false;
        g_syslog = bound_socket(root() + "/syslog");
        m_notify = bound_socket(root() + "/notify");
        if (g_syslog < 0 || m_notify < 0)
            return failed("the sockets");
        m_forwarder = std::make_unique<ryn_test::child_process>(
            "krx2winlog", std::vector<std::string>{},
            environment({{"NOTIFY_SOCKET", root() + "/notify"}, {"KRX_SYSLOG_SOCKET", root() + "/syslog"}}),
            root() + "/krx2winlog");
        // Ready once connected: the service manager's READY=1.
        std::vector<char> buffer(4096);
        for (;;) {
            pollfd p{m_notify, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0 || !m_forwarder->running())
                return failed("the forwarder's start");
            const ssize_t n = ::recv(m_notify, buffer.data(), buffer.size(), 0);
            if (n > 0 &&
                std::string(buffer.data(), static_cast<std::size_t>(n)).find("READY=1") != std::string::npos)
                return true;
        }
    }

    void stop() {
        if (m_forwarder) {
            m_forwarder->signal(SIGTERM);
            m_forwarder->wait_exit();
            m_forwarder.reset();
        }
        bench_support::server::stop();
        if (g_syslog >= 0)
            ::close(g_syslog);
        if (m_notify >= 0)
            ::close(m_notify);
        g_syslog = m_notify = -1;
    }

private:
    static int bound_socket(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int room = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return -1;
        return fd;
    }

    std::unique_ptr<ryn_test::child_process> m_forwarder;
    int m_notify = -1;
};

bool connect() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    com_ptr<IServiceProvider> services;
    if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", services)))
        return false;
    com_ptr<IEventLogService2> log;
    if (FAILED(services->QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void())) ||
        FAILED(log->QueryInterface(IID_IEventLog, g_log.put_void())))
        return false;
    com_ptr<IEventLogView> view;
    DWORD cookie = 0;
    HRESULT hr = log->CreateView(view.put());
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    if (SUCCEEDED(hr))
        hr = view->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IEventLogViewEvents, point.put());
    if (SUCCEEDED(hr))
        hr = point->Advise(&g_sink, &cookie);
    if (FAILED(hr)) {
        std::fprintf(stderr, "forwarder_bench: the view's sink: 0x%08X\n", static_cast<unsigned>(hr));
        return false;
    }
    // Held while the program runs.
    view.detach();
    point.detach();
    container.detach();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        site s;
        if (!s.start())
            return 1;
        if (!connect()) {
            std::fprintf(stderr, "forwarder_bench: the event log could not be reached\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("forwarded to syslog %.0f records/s, notified to a bare sink %.0f events/s, ratio %.1f\n",
                    g_forwarded.per_second(), g_notified.per_second(),
                    g_forwarded.per_second() > 0 ? g_notified.per_second() / g_forwarded.per_second() : 0);
        g_log.reset();
        s.stop();
    }
    benchmark::Shutdown();
    return 0;
}
