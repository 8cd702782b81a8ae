// A short spin on a condition before a sleep: for waits that mostly end within microseconds, where a
// sleep would cost a wake of this thread and its waker a wake call.
#pragma once

#include <chrono>

namespace krx::platform {

inline void cpu_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks at `done` until it answers true or `limit` has passed, pausing the processor between looks;
// the last answer. The clock is read only every few looks.
template <class Done>
bool spin_until(Done&& done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned look = 1;; ++look) {
        if (done())
            return true;
        if (look % 64 == 0 && std::chrono::steady_clock::now() >= until)
            return done();
        cpu_pause();
    }
}

} // namespace krx::platform
