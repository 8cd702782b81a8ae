/*
 * Counts the locks that keep the program running and calls a quit function from a watcher thread
 * once none is left. A fall to zero sets the activity flag and wakes the watcher, which looks
 * again before it quits; destruction stops it without that call. Releases put off by callers are
 * kept in a separate list.
 */
#include <tarnview/module.h>

#include <system_error>
#include <utility>

namespace tarnview {

module::~module() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
    while (!m_deferred.empty())
        release_deferred();
}

LONG module::lock() {
    return ++m_locks;
}

LONG module::unlock() {
    const LONG count = --m_locks;
    if (count == 0) {
        m_activity = true;
        signal();
    }
    return count;
}

void module::defer_release(IUnknown* object) {
    if (object)
        m_deferred.push_back(object);
}

void module::release_deferred() {
    if (m_deferred.empty())
        return;
    // The list is emptied before the first Release, because a Release may defer further objects;
    // those go to the new list and wait for the next call.
    std::vector<IUnknown*> now = std::exchange(m_deferred, {});
    for (IUnknown* object : now)
        object->Release();
}

bool module::start_watcher(std::function<void()> quit) {
    if (m_watcher.joinable())
        return false;
    // Stored before the thread starts, since watch reads it without a lock.
    m_quit = std::move(quit);
    try {
        m_watcher = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void module::join_watcher() {
    if (m_watcher.joinable())
        m_watcher.join();
}

void module::signal() {
    {
        std::lock_guard guard(m_mutex);
        m_signalled = true;
    }
    m_wake.notify_all();
}

bool module::take_signal() {
    std::lock_guard guard(m_mutex);
    return std::exchange(m_signalled, false);
}

void module::watch() {
    for (;;) {
        {
            std::unique_lock guard(m_mutex);
            m_wake.wait(guard, [this] { return m_signalled || m_stopping; });
            if (m_stopping)
                return;
            m_signalled = false;
        }
        // A fall to zero that came meanwhile means a lock was taken and given back: look again.
        do
            m_activity = false;
        while (take_signal());
        // Quits when no fall to zero came after the flag was cleared and the count still is zero;
        // otherwise it goes back to waiting.
        if (!m_activity && m_locks.load() == 0)
            break;
    }
    if (m_quit)
        m_quit();
}

module& the_module() {
    static module* instance = new module;
    return *instance;
}

} // namespace tarnview
