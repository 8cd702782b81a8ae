// Waits for a condition that should come to hold, generously (a minute), as waits that should succeed must on
// a loaded machine.
#pragma once

#include <chrono>
#include <thread>

namespace krx::testing {

// Polls check until it holds; false when it still does not after a minute.
template <class F>
bool eventually(F check) {
    for (int i = 0; i < 600; ++i) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace krx::testing
