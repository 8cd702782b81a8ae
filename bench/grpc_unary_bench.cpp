// A gRPC unary call between two processes, over a Unix socket and over TLS on loopback (both sides with
// certificates, as remoting's TLS), with the payload of remoting_bench's small call (no arguments, a 32-bit
// result), to set beside it. Built only where gRPC is installed; nothing of the product uses gRPC.
#include "grpc_unary_bench.grpc.pb.h"
#include "test_certificates.h"

#include <grpcpp/grpcpp.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

// Forks a server process and times one small blocking call against it from the parent, once per
// transport. The parent makes the folder and certificates first, so both processes work from the
// same files, then learns the TLS port through a pipe. It opens one channel per transport, hands
// the stubs to the benchmark functions through globals, and runs them. The server has no stop of
// its own: the parent kills and reaps it, then removes the folder.
class live_objects_service final : public krx::bench::test_server::Service {
    grpc::Status LiveObjects(grpc::ServerContext*, const krx::bench::live_objects_request*,
                             krx::bench::live_objects_reply* reply) override {
        reply->set_count(0);
        return grpc::Status::OK;
    }
};

// A file that cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the server until the process is ended: on the Unix socket address, and on a TLS port of loopback
// that it writes to port_out.
[[noreturn]] void serve(const std::string& address, const krx::remoting::testing::test_pki& pki,
                        int port_out) {
    live_objects_service service;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials());
    grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    tls.pem_root_certs = file_text(pki.ca);
    tls.pem_key_cert_pairs.push_back({file_text(pki.server.key), file_text(pki.server.certificate)});
    // Port 0 in the address lets the system choose a free one. BuildAndStart fills in this
    // variable, which stays 0 if the TLS port could not be bound.
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    // _Exit skips the exit handlers and static destructors this child inherited from the parent.
    if (!server || port == 0)
        std::_Exit(1);
    // Written only once the server is listening, so the parent's blocking read also serves as the
    // wait for start-up.
    [[maybe_unused]] ssize_t written = ::write(port_out, &port, sizeof port);
    ::close(port_out);
    server->Wait();
    std::_Exit(0);
}

std::unique_ptr<krx::bench::test_server::Stub> g_stub;
std::unique_ptr<krx::bench::test_server::Stub> g_tls_stub;

void unary_calls(benchmark::State& state, krx::bench::test_server::Stub& stub) {
    krx::bench::live_objects_request request;
    krx::bench::live_objects_reply reply;
    for (auto _ : state) {
        // A ClientContext serves a single call, so each iteration needs its own.
        grpc::ClientContext context;
        if (!stub.LiveObjects(&context, request, &reply).ok())
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void grpc_unary_unix(benchmark::State& state) {
    unary_calls(state, *g_stub);
}
// Wall time, because the client thread mostly sleeps while the other process works, which CPU time
// would leave out.
BENCHMARK(grpc_unary_unix)->UseRealTime();

void grpc_unary_tls(benchmark::State& state) {
    unary_calls(state, *g_tls_stub);
}
BENCHMARK(grpc_unary_tls)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the X's in place, so this must be a writable array, and folder points into
    // it.
    char folder_template[] = "/tmp/grpc_unary_bench.XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(folder) + "/server.sock";
    const std::string address = "unix:" + path;
    const auto pki = krx::remoting::testing::make_test_pki(std::string(folder) + "/pki");
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    // The server process is made before this process starts any gRPC thread.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(port_pipe[0]);
        serve(address, pki, port_pipe[1]);
    }
    ::close(port_pipe[1]);
    int port = 0;
    // If the child exits without writing, read returns 0 because the parent's write end is already
    // closed. That, like a failed fork, leaves port at 0 and skips the benchmarks.
    if (child > 0 && ::read(port_pipe[0], &port, sizeof port) != sizeof port)
        port = 0;
    ::close(port_pipe[0]);
    int status = 1;
    if (child > 0 && port > 0) {
        // One deadline covers both waits: if the first takes 4 seconds, the second has 6 left.
        const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(10);
        auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = file_text(pki.ca);
        tls.pem_private_key = file_text(pki.client.key);
        tls.pem_cert_chain = file_text(pki.client.certificate);
        auto tls_channel =
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::SslCredentials(tls));
        // Channels connect lazily, so waiting here keeps connection set-up and the TLS handshake
        // out of the timed calls.
        if (channel->WaitForConnected(deadline) && tls_channel->WaitForConnected(deadline)) {
            g_stub = krx::bench::test_server::NewStub(channel);
            g_tls_stub = krx::bench::test_server::NewStub(tls_channel);
            benchmark::RunSpecifiedBenchmarks();
            g_stub.reset();
            g_tls_stub.reset();
            status = 0;
        } else {
            std::fprintf(stderr, "cannot reach the gRPC server\n");
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::error_code ignored;
    // The error_code overload does not throw, so a failed clean-up leaves the exit status as it
    // is.
    std::filesystem::remove_all(folder, ignored);
    benchmark::Shutdown();
    return status;
}
