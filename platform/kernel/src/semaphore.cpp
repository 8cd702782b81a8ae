// Semaphores: CreateSemaphoreW and ReleaseSemaphore.
#include "semaphore_object.h"

#include <win/error.h>
#include <win/synch.h>

namespace krx::platform::kernel {

bool semaphore_object::release(LONG count, LONG& previous) {
    previous = m_count;
    // Subtracting from the maximum cannot overflow, as adding the counts could. With count 2 and
    // maximum 3, releasing 2 gives 2 > 1, so it is refused and the count stays 2.
    if (count > m_maximum - m_count)
        return false;
    m_count += count;
    wake_waiters();
    return true;
}

} // namespace krx::platform::kernel

using namespace krx::platform::kernel;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // These bounds establish 0 <= m_count <= m_maximum, which the subtraction in release() relies
    // on.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle =
        krx::platform::insert_handle(std::make_shared<semaphore_object>(initialCount, maximumCount));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    auto semaphore = krx::platform::lookup_handle_as<semaphore_object>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG previous = 0;
    {
        // Declared before the guard, so it is destroyed after the guard has let go of wait_lock.
        deferred_wakes wakes;
        std::lock_guard guard(wait_lock());
        if (!semaphore->release(releaseCount, previous)) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
    }
    // Reached only on success; a refused release leaves the caller's variable untouched.
    if (previousCount)
        *previousCount = previous;
    return TRUE;
}
