// Bound threads: their queues, the pump, and the end of a binding.
#include "bound_thread.h"
#include "runtime_state.h"

#include <krx/remoting/bound_thread.h>
#include <win/synch.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace krx::remoting {

namespace {

// Takes the whole list first and releases with no queue lock held, since Release can run a
// destructor whose code may come back into this queue.
void run_releases(bound_thread& thread) {
    for (IUnknown* object : thread.take_releases()) {
        object->Release();
        unlock_server();
    }
}

// Callers move the pointer out of t_binding, so the thread already counts as unbound while these
// steps run, and the parameter keeps the queue alive until they finish. end() goes first: from
// then on post and post_release refuse, so nothing new slips in behind the cleanup.
void unbind(std::shared_ptr<bound_thread> thread) {
    std::deque<incoming_request> left = thread->end();
    // The objects go first, so that no call reaches them once their queued calls have failed.
    runtime::disconnect_bound(thread.get());
    for (auto& request : left)
        runtime::refuse_request(request, RPC_E_DISCONNECTED);
    // Picks up the releases queued before end(), which leaves m_releases alone.
    run_releases(*thread);
}

// Holds the thread's binding; its end at the thread's end unbinds.
struct binding_holder {
    std::shared_ptr<bound_thread> thread;
    ~binding_holder() {
        if (thread)
            unbind(std::move(thread));
    }
};

thread_local binding_holder t_binding;

} // namespace

bound_thread::bound_thread() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bound_thread::~bound_thread() {
    if (m_event)
        CloseHandle(m_event);
}

// False once the binding has ended. The request is moved from only after that check, so a refused
// caller still has it whole.
bool bound_thread::post(incoming_request& request) {
    std::lock_guard guard(m_lock);
    if (m_ended)
        return false;
    m_queue.push_back(std::move(request));
    ++m_count;
    if (m_queue.size() == 1)
        SetEvent(m_event);
    // Wakes the innermost wait only. Holding m_lock meanwhile keeps leave_call from removing that
    // waiter; the order is m_lock, then the waiter's lock, so nobody may call in here while
    // holding a waiter's lock.
    if (!m_waiting.empty()) {
        // The count is raised before the waiter's lock is taken: a waiter that saw none is then asleep.
        std::lock_guard waiter_guard(m_waiting.back()->lock);
        m_waiting.back()->wake();
    }
    return true;
}

std::optional<incoming_request> bound_thread::next() {
    std::lock_guard guard(m_lock);
    if (m_queue.empty())
        return std::nullopt;
    std::optional<incoming_request> request(std::move(m_queue.front()));
    m_queue.pop_front();
    --m_count;
    // One event stands for both lists, so it stays signalled while either has entries.
    if (m_queue.empty() && m_releases.empty())
        ResetEvent(m_event);
    return request;
}

bool bound_thread::post_release(IUnknown* object) {
    std::lock_guard guard(m_lock);
    if (m_ended)
        return false;
    m_releases.push_back(object);
    SetEvent(m_event);
    return true;
}

std::vector<IUnknown*> bound_thread::take_releases() {
    std::lock_guard guard(m_lock);
    std::vector<IUnknown*> releases = std::exchange(m_releases, {});
    if (m_queue.empty() && !m_ended)
        ResetEvent(m_event);
    return releases;
}

void bound_thread::enter_call(call_waiter* waiter) {
    std::lock_guard guard(m_lock);
    m_waiting.push_back(waiter);
}

void bound_thread::leave_call(call_waiter* waiter) {
    std::lock_guard guard(m_lock);
    // Searches from the newest entry. next(it).base() turns the reverse iterator into a forward
    // one to the same element: with A, B, A waiting, leaving A erases index 2, not index 0.
    if (auto it = std::find(m_waiting.rbegin(), m_waiting.rend(), waiter); it != m_waiting.rend())
        m_waiting.erase(std::next(it).base());
}

std::deque<incoming_request> bound_thread::end() {
    std::lock_guard guard(m_lock);
    m_ended = true;
    m_count = 0;
    ResetEvent(m_event);
    return std::exchange(m_queue, {});
}

namespace runtime {

std::shared_ptr<bound_thread> thread_binding() {
    return t_binding.thread;
}

namespace {
std::mutex g_activation_lock;
// Shared ownership keeps the queue object valid after its thread unbinds; post then returns false
// instead of touching freed memory.
std::shared_ptr<bound_thread> g_activation_thread;
} // namespace

std::shared_ptr<bound_thread> activation_thread() {
    std::lock_guard guard(g_activation_lock);
    return g_activation_thread;
}

} // namespace runtime

HRESULT bind_thread() {
    if (t_binding.thread)
        return S_FALSE;
    auto thread = std::make_shared<bound_thread>();
    if (!thread->event())
        return HRESULT_FROM_WIN32(GetLastError());
    t_binding.thread = std::move(thread);
    return S_OK;
}

void unbind_thread() {
    if (t_binding.thread)
        unbind(std::move(t_binding.thread));
    t_binding.thread.reset();
}

HRESULT serve_activation_requests() {
    if (!t_binding.thread)
        return E_UNEXPECTED;
    std::lock_guard guard(runtime::g_activation_lock);
    runtime::g_activation_thread = t_binding.thread;
    return S_OK;
}

HANDLE bound_calls_event() {
    return t_binding.thread ? t_binding.thread->event() : nullptr;
}

HRESULT serve_bound_calls(DWORD timeout) {
    // The pump may unbind the thread from inside a call it serves: it keeps the queue alive meanwhile.
    std::shared_ptr<bound_thread> thread = t_binding.thread;
    if (!thread)
        return E_UNEXPECTED;
    // Fixes how many calls this pump may serve. With 3 calls queued and 2 releases taken, served
    // starts at 2 and limit becomes 5, so at most 3 calls run. Releases alone also give S_OK.
    std::size_t limit = thread->queued();
    if (limit == 0 && timeout != 0) {
        if (WaitForSingleObject(thread->event(), timeout) != WAIT_OBJECT_0)
            return S_FALSE;
        limit = thread->queued();
    }
    const std::vector<IUnknown*> releases = thread->take_releases();
    for (IUnknown* object : releases) {
        object->Release();
        unlock_server();
    }
    std::size_t served = releases.size();
    limit += served;
    while (served < limit) {
        std::optional<incoming_request> request = thread->next();
        // The queue can run dry before the limit, because a served call may itself pump or unbind
        // the thread.
        if (!request)
            break;
        runtime::serve_request(*request);
        ++served;
    }
    return served ? S_OK : S_FALSE;
}

} // namespace krx::remoting
