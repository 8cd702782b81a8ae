// Mutexes: CreateMutexW and ReleaseMutex.
#include "mutex_object.h"

#include <win/error.h>
#include <win/synch.h>

#include <algorithm>

namespace krx::platform::kernel {

// Records ownership on both sides: the mutex points to its owner's thread_record, and that
// record's m_owned lists the mutex once, however deep the recursion. The destructor removes the
// entry of a mutex destroyed while owned, so the record keeps no dangling pointer. It takes
// wait_lock itself, whereas take, release and abandon rely on their caller to hold it.
mutex_object::~mutex_object() {
    std::lock_guard guard(wait_lock());
    if (m_owner) {
        auto& owned = m_owner->m_owned;
        owned.erase(std::remove(owned.begin(), owned.end(), this), owned.end());
    }
}

take_result mutex_object::take(thread_record& self) {
    if (m_owner == &self) {
        ++m_recursion;
        return take_result::taken;
    }
    m_owner = &self;
    m_recursion = 1;
    self.m_owned.push_back(this);
    bool abandoned = m_abandoned;
    // Cleared on reading, so one abandonment is reported to one taker only.
    m_abandoned = false;
    return abandoned ? take_result::abandoned : take_result::taken;
}

bool mutex_object::release(thread_record& self) {
    if (m_owner != &self)
        return false;
    // Three takes by the owner need three releases; only the last one frees the mutex and wakes
    // waiters.
    if (--m_recursion == 0) {
        auto& owned = self.m_owned;
        owned.erase(std::find(owned.begin(), owned.end(), this));
        m_owner = nullptr;
        wake_waiters();
    }
    return true;
}

void mutex_object::abandon() {
    m_owner = nullptr;
    // Drops every level of recursion at once; the ended thread's m_owned is not touched here.
    m_recursion = 0;
    m_abandoned = true;
    wake_waiters();
}

} // namespace krx::platform::kernel

using namespace krx::platform::kernel;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto mutex = std::make_shared<mutex_object>();
    if (initialOwner) {
        auto& self = current_thread();
        std::lock_guard guard(wait_lock());
        mutex->take(self);
    }
    HANDLE handle = krx::platform::insert_handle(std::move(mutex));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
    // Declared before the guard, so if this is the last reference, the destructor takes wait_lock
    // after the guard has released it.
    auto mutex = krx::platform::lookup_handle_as<mutex_object>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& self = current_thread();
    deferred_wakes wakes;
    std::lock_guard guard(wait_lock());
    if (!mutex->release(self)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
