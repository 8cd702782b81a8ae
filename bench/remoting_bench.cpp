// Remoting's speed over the Unix socket: round trips of a small call, and the cost of passing an interface
// pointer (out to a new object, and out and back home); the same over TLS on loopback. The servers are
// krxremoting_peer and krxremoting_tls_peer beside this program, on a scratch KRX_ROOT removed at the end.
#include "test_certificates.h"
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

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

} // namespace

int run(int argc, char** argv) {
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
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "cannot reach the benchmark servers\n");
    }
    g_server.reset();
    g_tls_server.reset();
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
