// A thread kept between its runs, for a service that ends and starts its thread at every Stop and Start:
// `start` runs a function on it as a new thread would, `join` waits until that function has returned, and
// the thread then waits for the next `start` instead of ending, so that neither pays for a thread's making
// and end (some 30 µs together).
//
//     krx::platform::kept_thread worker;
//     worker.start([this] { run(); });   // the service's Start
//     worker.join();                     // its Stop, once run() was told to return
//
// What a run leaves behind on its thread (thread-local values, its priority) stays for the next run of
// the same object: a user that changes them sets them again at its run's start. The destructor waits for a
// run in progress and then ends the thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace krx::platform {

class kept_thread {
public:
    kept_thread() = default;
    ~kept_thread();
    kept_thread(const kept_thread&) = delete;
    kept_thread& operator=(const kept_thread&) = delete;

    // Runs `work` on the thread, made at the first start. A run started and not yet joined is a caller's
    // fault: std::logic_error. Throws std::system_error when the thread cannot be made, as std::thread does;
    // `work` is not run then. What `work` throws ends the process, as on a thread of its own.
    void start(std::function<void()> work);
    // Whether a run was started and not joined, as std::thread::joinable.
    bool joinable() const;
    // Waits until the run has returned; without a run it returns at once.
    void join();
    // The same, at most `milliseconds`: whether the run has returned (and counts as joined).
    bool join_for(unsigned milliseconds);
    // Whether the run has returned, without waiting; a run that has is not joined by this.
    bool ended() const;

private:
    void loop();

    mutable std::mutex m_lock; // all below but m_thread's making
    std::condition_variable m_changed;
    std::function<void()> m_work;
    bool m_pending = false; // a run was started and its work not yet taken
    bool m_running = false; // started and not yet returned
    bool m_joinable = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace krx::platform
