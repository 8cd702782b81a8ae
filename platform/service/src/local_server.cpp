/*
 * Counts client locks under a mutex and lets run wait until the count is zero and no lock or
 * unlock has come for the timeout.
 */
#include <krx/platform/local_server.h>

#include <thread>

namespace krx::platform {

local_server::local_server(idle_rule rule) : m_rule(rule) {}

LONG local_server::lock() {
    std::lock_guard guard(m_mutex);
    ++m_activity;
    LONG count = ++m_locks;
    m_changed.notify_all();
    return count;
}

LONG local_server::unlock() {
    std::lock_guard guard(m_mutex);
    ++m_activity;
    if (m_locks > 0)
        --m_locks;
    if (m_locks == 0)
        m_armed = true;
    m_changed.notify_all();
    return m_locks;
}

LONG local_server::lock_count() const {
    std::lock_guard guard(m_mutex);
    return m_locks;
}

void local_server::run(const std::function<void()>& on_idle) {
    bool idle_called = false;
    std::unique_lock guard(m_mutex);
    for (;;) {
        m_changed.wait(guard, [&] { return m_armed && m_locks == 0; });
        // Comparing activity instead of the count also catches a lock and unlock pair that ends at
        // zero again.
        std::uint64_t seen = m_activity;
        if (m_changed.wait_for(guard, m_rule.timeout, [&] { return m_activity != seen; }))
            continue;
        if (!idle_called && on_idle) {
            // Outside the lock: the hook may itself take or release locks.
            idle_called = true;
            guard.unlock();
            on_idle();
            guard.lock();
        }
        // A client may have locked while the hook ran unguarded; the loop then waits again,
        // without a second hook call.
        if (m_locks == 0)
            break;
    }
    guard.unlock();
    std::this_thread::sleep_for(m_rule.pause);
}

} // namespace krx::platform
