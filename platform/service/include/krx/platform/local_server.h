// Lifetime of a process that serves clients on demand: it runs while clients hold locks on it and ends
// once it has been idle. lock and unlock may be called from any thread; run from one.
#pragma once

#include <win/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace krx::platform {

class local_server {
public:
    struct idle_rule {
        // How long no lock may be held before the server stops taking clients. A lock or unlock in that
        // time starts the wait over.
        std::chrono::milliseconds timeout{5000};
        // The grace between that and the end, for work that is still on its way out.
        std::chrono::milliseconds pause{1000};
    };

    local_server() : local_server(idle_rule{}) {}
    explicit local_server(idle_rule rule);
    local_server(const local_server&) = delete;
    local_server& operator=(const local_server&) = delete;

    // The count after the change. Unlocking below zero is a fault of the caller and leaves the count at 0.
    LONG lock();
    LONG unlock();
    LONG lock_count() const;

    // Returns once the server is idle. The idle wait starts when the count drops to zero (a server
    // nobody ever locked waits for its first client). When no lock has been held for the timeout,
    // on_idle runs once (the place to stop taking new clients); if a client got in meanwhile, the server
    // keeps serving it and the same rule applies again. Then run pauses and returns.
    void run(const std::function<void()>& on_idle = {});

private:
    const idle_rule m_rule;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    LONG m_locks = 0;
    bool m_armed = false;         // the count has dropped to zero at least once
    std::uint64_t m_activity = 0; // changes with every lock and unlock
};

} // namespace krx::platform
