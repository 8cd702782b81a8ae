// Remoting's speed over the Unix socket: round trips of a small call, and the cost of passing an interface
// pointer (out to a new object, and out and back home). The server is krxremoting_peer beside this
// program, on a scratch KRX_ROOT removed at the end.
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>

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

void small_call(benchmark::State& state) {
    LONG count = 0;
    for (auto _ : state) {
        if (FAILED(g_server->LiveObjects(&count)))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(small_call)->UseRealTime();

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

} // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/krx-remoting-bench-XXXXXX";
    if (!::mkdtemp(root))
        return 1;
    ::setenv("KRX_ROOT", root, 1);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return 1;
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "krxremoting_peer").string();
    char server_arg[] = "server";
    char* args[] = {program.data(), server_arg, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    std::string endpoint;
    char c;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        endpoint += c;

    int status = 1;
    test_interfaces_register_interfaces();
    com_ptr<IClassFactory> factory;
    if (!endpoint.empty() &&
        SUCCEEDED(krx::remoting::get_class_object(endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void())) &&
        SUCCEEDED(factory->CreateInstance(nullptr, IID_ITestServer, g_server.put_void()))) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "cannot reach the benchmark server\n");
    }
    g_server.reset();
    factory.reset();
    ::close(in[1]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
