// The wait machinery shared by every waitable object: one process-wide lock guards the state of all
// waitable objects, their waiter lists and the wait fields of every thread record.
#pragma once

#include <win/handle.h>
#include <win/types.h>

#include <condition_variable>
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

    std::condition_variable m_wake;     // this thread's waits sleep here, with wait_lock
    std::vector<mutex_object*> m_owned; // under wait_lock

private:
    DWORD m_id;
    bool m_finished = false;
    std::shared_ptr<thread_object> m_object;
};

// The calling thread's record.
thread_record& current_thread();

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
