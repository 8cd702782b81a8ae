// Runs, in a test, what a UI thread's main loop runs: the thread's message queue (krx/ui/queue.h) and the
// remote calls bound to the thread (krx/remoting/bound_thread.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace krx::ui::testing {

// Runs what waits now: the calls bound to the calling thread (when it is bound), then its queue. The number
// of messages and calls run (a serve of bound calls counts as one).
std::size_t pump();

// Pumps until condition holds, waiting between pumps for the queue or the bound calls; true once it holds,
// false when it still does not after timeout (generous: a loaded machine). The condition is checked on this
// thread before the first pump and after each one.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace krx::ui::testing
