#pragma once

#include <win/threadpool.h>

namespace krx::platform::kernel {

// Queues a timer firing on the timer library's own pool (never on the one behind QueueUserWorkItem).
BOOL queue_timer_work(LPTHREAD_START_ROUTINE function, PVOID context);

} // namespace krx::platform::kernel
