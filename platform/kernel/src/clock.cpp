// Tick counts and the performance counter, all from the monotonic clock.
#include <win/synch.h>

#include <ctime>

namespace {

constexpr LONGLONG counter_frequency = 10'000'000; // 100 ns ticks

timespec monotonic() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
    timespec now = monotonic();
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000u;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    timespec now = monotonic();
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * counter_frequency + now.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = counter_frequency;
    return TRUE;
}
