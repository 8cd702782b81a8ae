#include <krx/platform/kept_thread.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace krx::platform {

kept_thread::~kept_thread() {
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return !m_running; });
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void kept_thread::start(std::function<void()> work) {
    {
        std::lock_guard lock(m_lock);
        if (m_joinable)
            throw std::logic_error("kept_thread: a run started and not joined");
        // Made under the lock: a second start waits for the first's thread rather than making its own.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_work = std::move(work);
        m_pending = true;
        m_running = true;
        m_joinable = true;
    }
    // Woken after the lock is released, so that the thread does not at once block on it.
    m_changed.notify_all();
}

bool kept_thread::joinable() const {
    std::lock_guard lock(m_lock);
    return m_joinable;
}

void kept_thread::join() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_running; });
    m_joinable = false;
}

bool kept_thread::join_for(unsigned milliseconds) {
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !m_running; }))
        return false;
    m_joinable = false;
    return true;
}

bool kept_thread::ended() const {
    std::lock_guard lock(m_lock);
    return !m_running;
}

void kept_thread::loop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_pending || m_quit; });
        if (!m_pending)
            return;
        std::function<void()> work = std::exchange(m_work, {});
        m_pending = false;
        lock.unlock();
        work();
        // The work's captures go before the run counts as ended: a joiner may free what they refer to.
        work = nullptr;
        lock.lock();
        m_running = false;
        // The joiners are woken after the lock is released. This object outlives the call: its
        // destructor joins this thread.
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
    }
}

} // namespace krx::platform
