/*
 * Keeps one process-wide choice of clock and waits. The installed pointer is not owned, so its
 * object must outlive its installation and the transfers still using it.
 */
#include "timing.h"

#include <win/synch.h>

#include <atomic>

namespace flow_cast {

namespace {

std::atomic<timing*> installed{nullptr};

class system_clock_waits final : public timing {
public:
    std::uint64_t counter() override {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<std::uint64_t>(now.QuadPart);
    }

    std::uint64_t frequency() override {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return static_cast<std::uint64_t>(frequency.QuadPart);
    }

    DWORD wait_receive(HANDLE cancel_event, HANDLE socket_event, DWORD milliseconds) override {
        // The cancel event comes first because the wait reports the lowest signalled index:
        // cancelling wins over a datagram that is ready too.
        const HANDLE handles[] = {cancel_event, socket_event};
        return WaitForMultipleObjects(2, handles, FALSE, milliseconds);
    }

    DWORD wait_pause(HANDLE cancel_event, DWORD milliseconds) override {
        return WaitForSingleObject(cancel_event, milliseconds);
    }
};

} // namespace

timing& system_timing() {
    static system_clock_waits instance;
    return instance;
}

timing& current_timing() {
    // Read once, so a set_timing(nullptr) from another thread cannot fall between the test and the
    // use.
    timing* replacement = installed;
    return replacement ? *replacement : system_timing();
}

} // namespace flow_cast

namespace flowcast2 {

timing::~timing() = default;

void set_timing(timing* replacement) {
    flow_cast::installed = replacement;
}

} // namespace flowcast2
