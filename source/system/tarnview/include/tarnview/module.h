// The console program's module: the lock count of its live objects and server locks, the releases that
// wait for the UI thread's next idle moment, and the watcher that ends the process once the count falls
// to zero and stays there.
#pragma once

#include <win/unknwn.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnview {

class module {
public:
    module() = default;
    // Stops a watcher that still waits (it then ends nothing) and releases what is still deferred.
    ~module();
    module(const module&) = delete;
    module& operator=(const module&) = delete;

    // Every frame and every item of a bar holds one lock while it exists; LockServer takes one too. The
    // unlock that brings the count to zero marks activity and wakes the watcher. Any thread.
    LONG lock();
    LONG unlock();
    LONG lock_count() const { return m_locks.load(); }

    // The queue takes over one reference of object, released by the next release_deferred (UI thread).
    void defer_release(IUnknown* object);
    // Releases what the queue holds, in queue order; what those releases defer waits for the next call.
    void release_deferred();
    bool has_deferred() const { return !m_deferred.empty(); }

    // Starts the watcher thread: each time the count falls to zero it waits again until a pass finds no new
    // fall meanwhile and the count still zero, then runs quit (on the watcher thread) and ends. False when
    // it cannot start (the program then runs without automatic shutdown).
    bool start_watcher(std::function<void()> quit);
    // Waits for a watcher that ran quit to end.
    void join_watcher();

private:
    void watch();
    // The auto-reset shutdown event.
    void signal();
    bool take_signal();

    std::atomic<LONG> m_locks{0};
    std::atomic<bool> m_activity{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
    bool m_stopping = false;
    std::function<void()> m_quit;
    std::thread m_watcher;
    std::vector<IUnknown*> m_deferred;
};

// The program's one module.
module& the_module();

} // namespace tarnview
