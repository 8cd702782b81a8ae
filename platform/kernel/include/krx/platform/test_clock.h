// A clock that tests move by hand, so that time-outs of minutes are tested without waiting for them.
#pragma once

#include <chrono>

namespace krx::platform {

// While an object of it lives, GetTickCount, GetTickCount64, QueryPerformanceCounter and the timers of
// krx::timer read this clock instead of the monotonic one. It starts at the monotonic clock's time and
// moves only by advance. Timers armed while it lives keep their due times on it. One at a time in a process.
class test_clock {
public:
    test_clock();
    ~test_clock();
    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    // Moves the clock forward; the timers that fall due are queued on the thread pool before it returns.
    void advance(std::chrono::nanoseconds by);
};

} // namespace krx::platform
