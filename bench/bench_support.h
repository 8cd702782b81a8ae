// The main of a benchmark program that runs on a scratch registry store.
#pragma once

#include <krx/platform/registry_store.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace bench_support {

// What a program does on the scratch store around its benchmarks: set_up once the store is made (false ends
// the run with status 1, the benchmarks not run), tear_down after them, whenever set_up ran.
struct scratch_steps {
    std::function<bool()> set_up;
    std::function<void()> tear_down;
};

// Runs the registered benchmarks with KRX_ROOT on a new folder "krx-<name>-XXXXXX" under $TMPDIR (or /tmp),
// removed at the end.
inline int run_on_scratch_store(int argc, char** argv, const char* name, const scratch_steps& steps = {}) {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/krx-" + name + "-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    ::setenv("KRX_ROOT", root.c_str(), 1);
    krx::platform::close_registry_hives();

    int status = 0;
    if (!steps.set_up || steps.set_up()) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            status = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } else {
        status = 1;
    }
    if (steps.tear_down)
        steps.tear_down();

    krx::platform::close_registry_hives();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}

} // namespace bench_support
