// Thread records and the one wait loop behind WaitForSingleObject, WaitForMultipleObjects and Sleep.
#include "waitable.h"

#include "mutex_object.h"
#include "named_event.h"
#include "thread_object.h"

#include <krx/platform/blocking.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <sched.h>
#include <unistd.h>

namespace krx::platform::kernel {

namespace {

using clock = std::chrono::steady_clock;

// How often a wait that includes an object of another process looks at it again.
constexpr auto poll_interval = std::chrono::milliseconds(10);

// Holds the calling thread's record; its end at thread exit finishes the record.
struct record_holder {
    thread_record record;
    ~record_holder() { record.finish(); }
};

thread_local record_holder t_holder;

} // namespace

std::mutex& wait_lock() {
    static std::mutex* lock = new std::mutex; // never destroyed: threads may still wait during exit
    return *lock;
}

thread_record::thread_record() : m_id(static_cast<DWORD>(gettid())) {}

thread_record::~thread_record() = default;

const std::shared_ptr<thread_object>& thread_record::object() {
    if (!m_object) {
        m_object = std::make_shared<thread_object>();
        m_object->m_id = m_id;
        m_object->m_record = m_finished ? nullptr : this;
        m_object->m_ended = m_finished;
    }
    return m_object;
}

void thread_record::adopt(std::shared_ptr<thread_object> object) {
    m_object = std::move(object);
}

bool thread_record::terminated() const {
    return m_object && m_object->m_terminate;
}

void thread_record::finish() {
    std::shared_ptr<thread_object> object; // dropped outside the lock
    {
        std::lock_guard guard(wait_lock());
        if (m_finished)
            return;
        m_finished = true;
        for (mutex_object* mutex : m_owned)
            mutex->abandon();
        m_owned.clear();
        object = std::move(m_object);
        if (object)
            object->end();
    }
}

thread_record& current_thread() {
    return t_holder.record;
}

void waitable::remove_waiter(thread_record* waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

namespace {

// The innermost deferred_wakes of this thread; a plain pointer, so that it stays usable while the
// thread's other thread-local objects are destroyed.
thread_local deferred_wakes* t_deferred = nullptr;

} // namespace

deferred_wakes::deferred_wakes() noexcept : m_outer(t_deferred) {
    t_deferred = this;
}

deferred_wakes::~deferred_wakes() {
    t_deferred = m_outer;
    for (std::size_t i = 0; i < m_count; ++i)
        m_wakes[i]->notify_one();
}

bool deferred_wakes::defer(const std::shared_ptr<std::condition_variable>& wake) noexcept {
    deferred_wakes* active = t_deferred;
    if (!active || active->m_count == room)
        return false;
    active->m_wakes[active->m_count++] = wake;
    return true;
}

void waitable::wake_waiters() {
    for (thread_record* waiter : m_waiters)
        if (!deferred_wakes::defer(waiter->m_wake_slot))
            waiter->m_wake.notify_one();
}

std::shared_ptr<waitable> lookup_waitable(HANDLE handle) {
    if (handle == current_thread_pseudo_handle()) {
        auto& self = current_thread();
        std::lock_guard guard(wait_lock());
        return self.object();
    }
    return lookup_handle_as<waitable>(handle);
}

namespace {

// Tries to complete the wait now; under wait_lock.
bool try_complete(const std::vector<std::shared_ptr<waitable>>& objects, bool wait_all, thread_record& self,
                  DWORD& result) {
    if (!wait_all) {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->ready(self))
                continue;
            take_result taken = objects[i]->take(self);
            if (taken == take_result::missed)
                continue;
            result =
                (taken == take_result::abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
            return true;
        }
        return false;
    }
    for (const auto& object : objects)
        if (!object->ready(self))
            return false;
    // Objects of other processes can be lost between the look and the take: take them first and give
    // them back when one is missed, before anything of this process is taken.
    std::vector<waitable*> taken_shared;
    for (const auto& object : objects) {
        if (!object->polled())
            continue;
        if (object->take(self) == take_result::missed) {
            for (waitable* earlier : taken_shared)
                earlier->give_back();
            return false;
        }
        taken_shared.push_back(object.get());
    }
    std::optional<DWORD> abandoned;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->polled())
            continue;
        if (objects[i]->take(self) == take_result::abandoned && !abandoned)
            abandoned = static_cast<DWORD>(i);
    }
    result = abandoned ? WAIT_ABANDONED_0 + *abandoned : WAIT_OBJECT_0;
    return true;
}

DWORD wait_objects(const std::vector<std::shared_ptr<waitable>>& objects, bool wait_all, DWORD milliseconds) {
    auto& self = current_thread();
    const bool timed = milliseconds != INFINITE;
    const auto deadline = clock::now() + std::chrono::milliseconds(timed ? milliseconds : 0);
    const bool any_polled =
        std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object->polled(); });

    std::optional<blocking_region> blocking;
    std::unique_lock lock(wait_lock());
    bool registered = false;
    DWORD result;
    for (;;) {
        if (self.terminated()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            result = WAIT_FAILED;
            break;
        }
        if (try_complete(objects, wait_all, self, result))
            break;
        auto now = clock::now();
        if (milliseconds == 0 || (timed && now >= deadline)) {
            result = WAIT_TIMEOUT;
            break;
        }
        if (!registered) {
            for (const auto& object : objects)
                object->add_waiter(&self);
            registered = true;
        }
        if (!blocking) {
            // The thread is about to sleep: let the pool know without holding the wait lock.
            lock.unlock();
            blocking.emplace();
            lock.lock();
            continue;
        }
        auto until = timed ? deadline : clock::time_point::max();
        if (any_polled)
            until = std::min(until, now + poll_interval);
        if (until == clock::time_point::max())
            self.m_wake.wait(lock);
        else
            self.m_wake.wait_until(lock, until);
    }
    if (registered)
        for (const auto& object : objects)
            object->remove_waiter(&self);
    lock.unlock();
    return result;
}

// The objects behind the handles, or an empty list with the last error set.
std::vector<std::shared_ptr<waitable>> resolve(DWORD count, const HANDLE* handles, bool wait_all) {
    std::vector<std::shared_ptr<waitable>> objects;
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return objects;
    }
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = lookup_waitable(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return {};
        }
        objects.push_back(std::move(object));
    }
    if (wait_all) {
        // Taking one object twice in a single wait for all has no meaning: refused, as a duplicate.
        for (DWORD i = 0; i < count; ++i)
            for (DWORD j = i + 1; j < count; ++j)
                if (objects[i] == objects[j]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return {};
                }
    }
    return objects;
}

} // namespace

} // namespace krx::platform::kernel

using namespace krx::platform::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = lookup_waitable(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (auto named = std::dynamic_pointer_cast<named_event>(object))
        return named->wait(milliseconds);
    return wait_objects({object}, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    auto objects = resolve(count, handles, waitAll != FALSE);
    if (objects.empty())
        return WAIT_FAILED;
    return wait_objects(objects, waitAll != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
    return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // A wait on nothing: ends early only when the thread is terminated.
    auto& self = current_thread();
    const bool timed = milliseconds != INFINITE;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? milliseconds : 0);
    krx::platform::blocking_region blocking;
    std::unique_lock lock(wait_lock());
    while (!self.terminated()) {
        if (!timed)
            self.m_wake.wait(lock);
        else if (self.m_wake.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
}
