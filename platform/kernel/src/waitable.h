// The wait machinery shared by every waitable object: one process-wide lock guards the state of all
// waitable objects, their waiter lists and the wait fields of every thread record.
#pragma once

#include <win/handle.h>
#include <win/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace krx::platform::kernel {

class mutex_object;
class thread_object;

std::mutex& wait_lock();

// What this layer keeps per OS thread; created at the thread's first use of a wait, a mutex or its own
// thread handle. Its end (finish) abandons the mutexes the thread still owns and signals the thread's handle.
class thread_record {
public:
    thread_record();
    ~thread_record();
    thread_record(const thread_record&) = delete;
    thread_record& operator=(const thread_record&) = delete;

    DWORD id() const { return m_id; }
    // The object behind this thread's handles; made on first use for threads this layer did not create.
    // Under wait_lock.
    const std::shared_ptr<thread_object>& object();
    void adopt(std::shared_ptr<thread_object> object); // under wait_lock
    // True once TerminateThread was called for this thread. Under wait_lock.
    bool terminated() const;
    // Abandons owned mutexes and signals the thread's handle; the thread's exit code must be set before.
    void finish();

    // This thread's waits sleep here, with wait_lock. Shared, so that a wake handed out after the lock is
    // released (deferred_wakes) reaches a live condition even when the thread has ended meanwhile.
    const std::shared_ptr<std::condition_variable> m_wake_slot = std::make_shared<std::condition_variable>();
    std::condition_variable& m_wake = *m_wake_slot;
    std::vector<mutex_object*> m_owned; // under wait_lock

private:
    DWORD m_id;
    bool m_finished = false;
    std::shared_ptr<thread_object> m_object;
};

// The calling thread's record.
thread_record& current_thread();

// Collects the wakes of the waiters of objects changed under wait_lock while it is in scope, and hands them
// out when it ends. Declared before the lock's guard, it ends after the lock is released, so that a woken
// waiter does not at once block on the lock its waker still holds. Without one in scope, or past its room,
// waiters are woken at once, under the lock.
class deferred_wakes {
public:
    deferred_wakes() noexcept;
    ~deferred_wakes();
    deferred_wakes(const deferred_wakes&) = delete;
    deferred_wakes& operator=(const deferred_wakes&) = delete;

    // Keeps the wake for the end of the innermost one in scope; false when there is none or it is full.
    static bool defer(const std::shared_ptr<std::condition_variable>& wake) noexcept;

private:
    static constexpr std::size_t room = 8;
    deferred_wakes* m_outer;
    std::size_t m_count = 0;
    std::shared_ptr<std::condition_variable> m_wakes[room];
};

enum class take_result { taken, abandoned, missed };

// The base of every object a wait takes. All members run under wait_lock.
class waitable : public kernel_object {
public:
    // Whether the object can be taken by the thread now.
    virtual bool ready(const thread_record& self) const = 0;
    // Takes the object (ready() was true). Objects shared with other processes may be missed.
    virtual take_result take(thread_record& self) = 0;
    // Undoes a take of a wait for all objects that could not complete.
    virtual void give_back() {}
    // Objects whose state lives outside the process are polled: they cannot wake waiters of this process.
    virtual bool polled() const { return false; }

    void add_waiter(thread_record* waiter) { m_waiters.push_back(waiter); }
    void remove_waiter(thread_record* waiter);

protected:
    void wake_waiters();

private:
    std::vector<thread_record*> m_waiters;
};

// The waitable behind a handle, the pseudo handle of the calling thread included; null when none.
std::shared_ptr<waitable> lookup_waitable(HANDLE handle);

inline HANDLE current_thread_pseudo_handle() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

} // namespace krx::platform::kernel
