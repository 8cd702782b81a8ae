/*
 * Runs the work waiting for the calling thread once, or repeats that until a condition holds or a
 * timeout passes, sleeping on the queue's and the bound calls' events between rounds.
 */
#include <krx/remoting/bound_thread.h>
#include <krx/ui/queue.h>
#include <krx/ui/testing/pump.h>
#include <win/synch.h>

namespace krx::ui::testing {

std::size_t pump() {
    std::size_t ran = 0;
    if (remoting::bound_calls_event() && remoting::serve_bound_calls(0) == S_OK)
        ++ran;
    return ran + run_queue();
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        pump();
        // The pump above may have met the condition, so even a zero timeout gets one round.
        if (condition())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // The condition may also change on other threads without a message: look again at least every
        // 20 ms.
        HANDLE events[2] = {queue_event(), remoting::bound_calls_event()};
        // A null second handle would make the wait fail at once.
        DWORD count = events[1] ? 2 : 1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(left < 20 ? left : 20));
    }
}

} // namespace krx::ui::testing
