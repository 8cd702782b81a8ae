// Remoting's speed over the Unix socket: round trips of a small call, and the cost of passing an interface
// pointer (out to a new object, and out and back home); the same over TLS on loopback. The servers are
// krxremoting_peer and krxremoting_tls_peer beside this program, on a scratch KRX_ROOT removed at the end.
// Beside them, the floor of the machine in the same run: two processes passing the small call's request and
// reply bytes back and forth over a Unix socket and over TCP on loopback; the end prints the ratios. The
// small calls of tasks run at once on one thread compare per call with the Unix floor.
#include "test_certificates.h"
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using krx::com::com_ptr;

namespace {

com_ptr<ITestServer> g_server;
com_ptr<ITestServer> g_tls_server;

// The sizes of the small call's request and reply on the wire.
constexpr size_t request_bytes = 49;
constexpr size_t reply_bytes = 25;

bool read_all(int fd, char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A child process that answers every request with a reply until the socket closes; the parent keeps the
// other end.
class raw_echo {
public:
    raw_echo(int mine, int theirs) : m_fd(mine) {
        m_child = ::fork();
        if (m_child == 0) {
            ::close(mine);
            char request[request_bytes];
            char reply[reply_bytes] = {};
            while (read_all(theirs, request, sizeof request) && write_all(theirs, reply, sizeof reply)) {
            }
            ::_exit(0);
        }
        ::close(theirs);
        if (m_child < 0) {
            ::close(mine);
            throw std::runtime_error("cannot fork the raw peer");
        }
    }
    ~raw_echo() {
        ::close(m_fd);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    raw_echo(const raw_echo&) = delete;
    raw_echo& operator=(const raw_echo&) = delete;

    bool round_trip() {
        char request[request_bytes] = {};
        char reply[reply_bytes];
        return write_all(m_fd, request, sizeof request) && read_all(m_fd, reply, sizeof reply);
    }

private:
    int m_fd;
    pid_t m_child = -1;
};

std::unique_ptr<raw_echo> g_raw_unix;
std::unique_ptr<raw_echo> g_raw_tcp;

std::unique_ptr<raw_echo> unix_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    return std::make_unique<raw_echo>(fds[0], fds[1]);
}

// A connected pair of TCP sockets on loopback, without Nagle's delay as the TLS transport sets it.
std::unique_ptr<raw_echo> tcp_pair() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int client = -1, server = -1;
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (listener >= 0)
        ::close(listener);
    if (server < 0) {
        if (client >= 0)
            ::close(client);
        throw std::runtime_error("cannot connect on loopback");
    }
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<raw_echo>(client, server);
}

void raw_unix_ping_pong(benchmark::State& state) {
    for (auto _ : state) {
        if (!g_raw_unix->round_trip())
            state.SkipWithError("round trip failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(raw_unix_ping_pong)->UseRealTime();

void raw_tcp_ping_pong(benchmark::State& state) {
    for (auto _ : state) {
        if (!g_raw_tcp->round_trip())
            state.SkipWithError("round trip failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(raw_tcp_ping_pong)->UseRealTime();

void small_call(benchmark::State& state) {
    LONG count = 0;
    for (auto _ : state) {
        if (FAILED(g_server->LiveObjects(&count)))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(small_call)->UseRealTime();

void small_call_tls(benchmark::State& state) {
    LONG count = 0;
    for (auto _ : state) {
        if (FAILED(g_tls_server->LiveObjects(&count)))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(small_call_tls)->UseRealTime();

// Calls of tasks run at once on this thread (run_overlapped), as a list reads its rows: each iteration
// runs overlapped_tasks tasks of overlapped_calls_each small calls.
constexpr int overlapped_tasks = 16;
constexpr int overlapped_calls_each = 8;

void overlapped_calls(benchmark::State& state) {
    for (auto _ : state) {
        int started = 0;
        bool failed = false;
        krx::remoting::run_overlapped(overlapped_tasks, [&]() -> std::function<void()> {
            if (started == overlapped_tasks)
                return {};
            ++started;
            return [&] {
                LONG count = 0;
                for (int i = 0; i < overlapped_calls_each; ++i)
                    failed = FAILED(g_server->LiveObjects(&count)) || failed;
            };
        });
        if (failed)
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations() * overlapped_tasks * overlapped_calls_each);
}
BENCHMARK(overlapped_calls)->UseRealTime();

// A new object of the server: its reference comes out, a proxy is made, and released again.
void interface_out(benchmark::State& state) {
    for (auto _ : state) {
        com_ptr<ITestArgs> object;
        if (FAILED(g_server->NewObject(object.put())))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(interface_out)->UseRealTime();

void interface_out_tls(benchmark::State& state) {
    for (auto _ : state) {
        com_ptr<ITestArgs> object;
        if (FAILED(g_tls_server->NewObject(object.put())))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(interface_out_tls)->UseRealTime();

// A sink of ours goes to the server and comes back home as itself.
void interface_in_and_home(benchmark::State& state) {
    com_ptr<ITestSink> sink = com_ptr<ITestSink>::attach(krx::remoting::testing::recording_sink::make());
    for (auto _ : state) {
        com_ptr<ITestSink> back;
        if (FAILED(g_server->Bounce(IID_ITestSink, sink.get(), back.put_void())) || back.get() != sink.get())
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(interface_in_and_home)->UseRealTime();

void set_text(HKEY root, const char16_t* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, u"Software\\Tarnwick\\KRX\\3.0\\Remoting", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::u16string text = krx::platform::to_utf16(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

com_ptr<ITestServer> connect(const std::string& endpoint) {
    com_ptr<IClassFactory> factory;
    com_ptr<ITestServer> server;
    if (!endpoint.empty() && SUCCEEDED(krx::remoting::get_class_object(
                                 endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, IID_ITestServer, server.put_void());
    return server;
}

// Shows the runs as usual and keeps each benchmark's real time per iteration: the median when repeated.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    ratio_reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                auto& kept = m_times[run.run_name.function_name];
                if (median || !kept.second)
                    kept = {run.GetAdjustedRealTime(), median};
            }
        }
    }

    // measured's time over floor's; per: the items of one iteration of measured, for its time per item.
    void print_ratio(const std::string& measured, const std::string& floor, int per = 1) const {
        auto a = m_times.find(measured), b = m_times.find(floor);
        if (a != m_times.end() && b != m_times.end() && b->second.first > 0)
            std::printf("%s%s / %s: %.2fx\n", measured.c_str(), per > 1 ? " per call" : "", floor.c_str(),
                        a->second.first / per / b->second.first);
    }

private:
    std::map<std::string, std::pair<double, bool>> m_times; // time, whether it is a median
};

} // namespace

int run(int argc, char** argv) {
    // Forked before the remoting runtime starts its threads.
    g_raw_unix = unix_pair();
    g_raw_tcp = tcp_pair();
    krx::testing::scratch_dir root("krx-remoting-bench");
    ::setenv("KRX_ROOT", root.path().c_str(), 1);
    auto pki = krx::remoting::testing::make_test_pki(root.path() + "/pki");
    set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", pki.ca);
    set_text(HKEY_CURRENT_USER, u"Certificate", pki.client.certificate);
    set_text(HKEY_CURRENT_USER, u"PrivateKey", pki.client.key);
    krx::testing::peer_process unix_server("krxremoting_peer", {"server"});
    krx::testing::peer_process tls_server("krxremoting_tls_peer",
                                          {"server", pki.server.certificate, pki.server.key, pki.ca});
    const std::string unix_endpoint = unix_server.read_line();
    const std::string tls_port = tls_server.read_line();

    int status = 1;
    test_interfaces_register_interfaces();
    g_server = connect(unix_endpoint);
    if (!tls_port.empty())
        g_tls_server = connect(
            krx::remoting::tls_endpoint("127.0.0.2", static_cast<unsigned short>(std::stoul(tls_port))));
    if (g_server && g_tls_server) {
        benchmark::Initialize(&argc, argv);
        ratio_reporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        reporter.print_ratio("small_call", "raw_unix_ping_pong");
        reporter.print_ratio("small_call_tls", "raw_tcp_ping_pong");
        reporter.print_ratio("overlapped_calls", "raw_unix_ping_pong",
                             overlapped_tasks * overlapped_calls_each);
        status = 0;
    } else {
        std::fprintf(stderr, "cannot reach the benchmark servers\n");
    }
    g_server.reset();
    g_tls_server.reset();
    // The TCP peer holds a copy of the Unix socket's parent end: it goes first.
    g_raw_tcp.reset();
    g_raw_unix.reset();
    unix_server.finish();
    tls_server.finish();
    return status;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
