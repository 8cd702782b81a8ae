// The thread pool behind QueueUserWorkItem: how many small items it runs per second, and how long a new
// item waits to start while many others block.
#include <win/synch.h>
#include <win/threadpool.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct batch {
    std::atomic<long> left{0};
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~batch() { CloseHandle(done); }
};

DWORD count_down(LPVOID context) {
    auto* b = static_cast<batch*>(context);
    if (--b->left == 0)
        SetEvent(b->done);
    return 0;
}

// Small items queued from one thread; the time runs until the last has finished.
void items_per_second(benchmark::State& state) {
    const long items = state.range(0);
    batch b;
    for (auto _ : state) {
        b.left = items;
        for (long i = 0; i < items; ++i)
            QueueUserWorkItem(count_down, &b, WT_EXECUTEDEFAULT);
        WaitForSingleObject(b.done, INFINITE);
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(items_per_second)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

struct blockers {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE all_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE all_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<long> started{0};
    std::atomic<long> done{0};
    long total = 0;
    ~blockers() {
        CloseHandle(release);
        CloseHandle(all_started);
        CloseHandle(all_done);
    }
};

DWORD block(LPVOID context) {
    auto* b = static_cast<blockers*>(context);
    if (++b->started == b->total)
        SetEvent(b->all_started);
    WaitForSingleObject(b->release, INFINITE);
    if (++b->done == b->total)
        SetEvent(b->all_done);
    return 0;
}

DWORD signal(LPVOID context) {
    SetEvent(static_cast<HANDLE>(context));
    return 0;
}

// From QueueUserWorkItem to the item's start, with range(0) items blocked in waits meanwhile.
void latency_while_blocked(benchmark::State& state) {
    blockers b;
    b.total = state.range(0);
    for (long i = 0; i < b.total; ++i)
        QueueUserWorkItem(block, &b, WT_EXECUTEDEFAULT);
    if (b.total > 0)
        WaitForSingleObject(b.all_started, INFINITE);
    HANDLE ran = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        QueueUserWorkItem(signal, ran, WT_EXECUTEDEFAULT);
        WaitForSingleObject(ran, INFINITE);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    SetEvent(b.release);
    if (b.total > 0)
        WaitForSingleObject(b.all_done, INFINITE);
    CloseHandle(ran);
}
BENCHMARK(latency_while_blocked)->Arg(0)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Items that come range(0) microseconds apart, each waited for: the process's CPU time per item shows
// what idle workers spend looking for the next one (0: back to back, where looking pays).
void items_apart(benchmark::State& state) {
    const auto gap = std::chrono::microseconds(state.range(0));
    HANDLE ran = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        QueueUserWorkItem(signal, ran, WT_EXECUTEDEFAULT);
        WaitForSingleObject(ran, INFINITE);
        const auto until = std::chrono::steady_clock::now() + gap;
        while (gap.count() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_until(until);
    }
    CloseHandle(ran);
}
BENCHMARK(items_apart)
    ->Arg(0)
    ->Arg(200)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
