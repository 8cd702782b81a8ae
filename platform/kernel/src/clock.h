// The one monotonic time of the tick counts, the performance counter and the timers: the steady clock,
// or the test clock while one is installed.
#pragma once

#include <chrono>

namespace krx::platform::clock_detail {

std::chrono::steady_clock::time_point now();

// Whether the test clock is installed: waits for a due time then wait for notify_clock_moved instead.
bool is_manual();

// Called after the test clock is installed, moved or removed (the timer service).
void set_clock_listener(void (*listener)());

} // namespace krx::platform::clock_detail
