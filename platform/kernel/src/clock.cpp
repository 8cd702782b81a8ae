// Tick counts and the performance counter, all from the monotonic clock or the test clock.
#include "clock.h"

#include <krx/platform/test_clock.h>
#include <win/synch.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace krx::platform {

namespace clock_detail {

namespace {

// Derives the tick counts and the performance counter from one time source: the steady clock or,
// while a test clock is installed, a stored time that advance moves. The flag and the stored time
// are process-wide atomics, so readers take no lock. Installing, moving or removing the test clock
// ends with a call of the listener, if one is set, on the thread that made the change.
constexpr LONGLONG counter_frequency = 10'000'000; // 100 ns ticks

std::atomic<bool> g_manual{false};
std::atomic<std::chrono::steady_clock::rep> g_manual_time{0};
std::atomic<void (*)()> g_listener{nullptr};

void notify() {
    if (auto listener = g_listener.load())
        listener();
}

} // namespace

std::chrono::steady_clock::time_point now() {
    if (g_manual.load(std::memory_order_acquire))
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(g_manual_time.load()));
    return std::chrono::steady_clock::now();
}

bool is_manual() {
    return g_manual.load(std::memory_order_acquire);
}

void set_clock_listener(void (*listener)()) {
    g_listener.store(listener);
}

} // namespace clock_detail

test_clock::test_clock() {
    using namespace clock_detail;
    if (g_manual.load()) {
        std::fputs("krx: a second test clock in one process\n", stderr);
        std::abort();
    }
    // Stored before the flag: the release below pairs with the acquire in now(), so a reader that
    // sees the flag also sees this start time.
    g_manual_time.store(std::chrono::steady_clock::now().time_since_epoch().count());
    g_manual.store(true, std::memory_order_release);
    notify();
}

test_clock::~test_clock() {
    clock_detail::g_manual.store(false, std::memory_order_release);
    clock_detail::notify();
}

void test_clock::advance(std::chrono::nanoseconds by) {
    using namespace clock_detail;
    // A zero or negative step leaves the time alone, but the listener is still called.
    if (by.count() > 0)
        g_manual_time.fetch_add(std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count());
    notify();
}

} // namespace krx::platform

using krx::platform::clock_detail::counter_frequency;

DWORD GetTickCount() {
    // Keeps the low 32 bits: 4,294,967,301 ms reads as 5.
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64() {
    auto since = krx::platform::clock_detail::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    auto since = krx::platform::clock_detail::now().time_since_epoch();
    // Whole 100 ns ticks, to match counter_frequency: 1,250 ns gives 12.
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = counter_frequency;
    return TRUE;
}
