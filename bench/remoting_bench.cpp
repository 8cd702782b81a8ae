// Remoting's speed over the Unix socket: round trips of a small call, and the cost of passing an interface
// pointer (out to a new object, and out and back home); the same over TLS on loopback. The servers are
// krxremoting_peer and krxremoting_tls_peer beside this program, on a scratch KRX_ROOT removed at the end.
#include "test_certificates.h"
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <win/registry.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using krx::com::com_ptr;

namespace {

com_ptr<ITestServer> g_server;
com_ptr<ITestServer> g_tls_server;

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

// A server program beside this one: its pid and standard input, and the first line it printed.
struct server_process {
    pid_t pid = -1;
    int in = -1;
    std::string line;
};

server_process start(const std::string& name, std::vector<std::string> args) {
    server_process server;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return server;
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = ::posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    server.in = in[1];
    char c;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        server.line += c;
    ::close(out[0]);
    return server;
}

void stop(server_process& server) {
    ::close(server.in);
    if (server.pid > 0)
        ::waitpid(server.pid, nullptr, 0);
}

void set_text(HKEY root, const char16_t* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, u"Software\\Tarnwick\\KRX\\3.0\\Remoting", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    std::u16string text = krx::platform::to_utf16(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

com_ptr<ITestServer> connect(const std::string& endpoint) {
    com_ptr<IClassFactory> factory;
    com_ptr<ITestServer> server;
    if (!endpoint.empty() &&
        SUCCEEDED(krx::remoting::get_class_object(endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, IID_ITestServer, server.put_void());
    return server;
}

} // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/krx-remoting-bench-XXXXXX";
    if (!::mkdtemp(root))
        return 1;
    ::setenv("KRX_ROOT", root, 1);
    auto pki = krx::remoting::testing::make_test_pki(std::string(root) + "/pki");
    set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", pki.ca);
    set_text(HKEY_CURRENT_USER, u"Certificate", pki.client.certificate);
    set_text(HKEY_CURRENT_USER, u"PrivateKey", pki.client.key);
    server_process unix_server = start("krxremoting_peer", {"server"});
    server_process tls_server =
        start("krxremoting_tls_peer", {"server", pki.server.certificate, pki.server.key, pki.ca});

    int status = 1;
    test_interfaces_register_interfaces();
    g_server = connect(unix_server.line);
    if (!tls_server.line.empty())
        g_tls_server = connect(
            krx::remoting::tls_endpoint("127.0.0.2", static_cast<unsigned short>(std::stoul(tls_server.line))));
    if (g_server && g_tls_server) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "cannot reach the benchmark servers\n");
    }
    g_server.reset();
    g_tls_server.reset();
    stop(unix_server);
    stop(tls_server);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
