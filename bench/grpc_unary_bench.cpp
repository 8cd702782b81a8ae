// A gRPC unary call between two processes over a Unix socket, with the payload of remoting_bench's small
// call (no arguments, a 32-bit result), to set beside it. Built only where gRPC is installed; nothing of
// the product uses gRPC.
#include "grpc_unary_bench.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

class live_objects_service final : public krx::bench::test_server::Service {
    grpc::Status LiveObjects(grpc::ServerContext*, const krx::bench::live_objects_request*,
                             krx::bench::live_objects_reply* reply) override {
        reply->set_count(0);
        return grpc::Status::OK;
    }
};

// Runs the server until the process is ended.
[[noreturn]] void serve(const std::string& address) {
    live_objects_service service;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials());
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server)
        std::_Exit(1);
    server->Wait();
    std::_Exit(0);
}

std::unique_ptr<krx::bench::test_server::Stub> g_stub;

void grpc_unary_unix(benchmark::State& state) {
    krx::bench::live_objects_request request;
    krx::bench::live_objects_reply reply;
    for (auto _ : state) {
        grpc::ClientContext context;
        if (!g_stub->LiveObjects(&context, request, &reply).ok())
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grpc_unary_unix)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char folder_template[] = "/tmp/grpc_unary_bench.XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(folder) + "/server.sock";
    const std::string address = "unix:" + path;
    // The server process is made before this process starts any gRPC thread.
    const pid_t child = ::fork();
    if (child == 0)
        serve(address);
    int status = 1;
    if (child > 0) {
        auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
        if (channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
            g_stub = krx::bench::test_server::NewStub(channel);
            benchmark::RunSpecifiedBenchmarks();
            g_stub.reset();
            status = 0;
        } else {
            std::fprintf(stderr, "cannot reach the gRPC server\n");
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    benchmark::Shutdown();
    return status;
}
