// The queue of a bound thread: the calls waiting for it, and the outgoing calls it waits in.
#pragma once

#include "runtime.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace krx::remoting {

// Lock order: the runtime's state lock, then a bound thread's lock, then a call waiter's lock.
class bound_thread {
public:
    bound_thread();
    ~bound_thread();
    bound_thread(const bound_thread&) = delete;
    bound_thread& operator=(const bound_thread&) = delete;

    // Queues a call for the thread and wakes it, also inside an outgoing call. False (request untouched)
    // once the binding ended.
    bool post(incoming_request& request);
    // The next queued call, if any.
    std::optional<incoming_request> next();
    // Queues the release of one reference for the thread's next pump: the last references other processes
    // held on the thread's objects go on their own thread. False once the binding ended.
    bool post_release(IUnknown* object);
    // The releases queued so far, to be run by the thread.
    std::vector<IUnknown*> take_releases();
    // Whether calls are queued; read without the lock by a thread that waits under its waiter's lock.
    bool has_queued() const { return m_count.load() != 0; }
    std::size_t queued() const { return m_count.load(); }

    // The thread waits in an outgoing call on waiter; the innermost waiter is woken when a call is queued.
    // The waits of tasks run at once (run_overlapped) end in any order: leave_call takes out that waiter.
    void enter_call(call_waiter* waiter);
    void leave_call(call_waiter* waiter);

    // Ends the binding: later posts fail. The calls that were queued.
    std::deque<incoming_request> end();

    HANDLE event() const { return m_event; }

private:
    std::mutex m_lock;
    std::deque<incoming_request> m_queue;
    std::vector<IUnknown*> m_releases;
    std::atomic<std::size_t> m_count{0};
    std::vector<call_waiter*> m_waiting;
    bool m_ended = false;
    HANDLE m_event;
};

namespace runtime {

// The binding of the calling thread, or null.
std::shared_ptr<bound_thread> thread_binding();
// The thread that answers the process's activation requests, or null (serve_activation_requests).
std::shared_ptr<bound_thread> activation_thread();
// Disconnects the objects bound to thread: removes them from the exported objects and releases them.
void disconnect_bound(const bound_thread* thread);

} // namespace runtime

} // namespace krx::remoting
