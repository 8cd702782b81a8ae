// The main of a benchmark program that runs on a scratch registry store.
#pragma once

#include <krx/platform/registry_store.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench_support {

// Runs the registered benchmarks with KRX_ROOT on a new folder "krx-<name>-XXXXXX" under $TMPDIR (or /tmp),
// removed at the end.
inline int run_on_scratch_store(int argc, char** argv, const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/krx-" + name + "-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    ::setenv("KRX_ROOT", root.c_str(), 1);
    krx::platform::close_registry_hives();

    int status = 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    krx::platform::close_registry_hives();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}

} // namespace bench_support
