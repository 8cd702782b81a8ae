// Holds the object service's activation mutex for one activation, deactivation, backup or restore.
#pragma once

#include <foundation/win32/error.h>
#include <win/synch.h>

namespace ryn {

class activation_lock {
public:
    // Waits without timeout for the mutex and, when given, for the drained event too (both at once).
    explicit activation_lock(HANDLE mutex, HANDLE drained = nullptr) : m_mutex(mutex) {
        HANDLE handles[] = {mutex, drained};
        DWORD result = WaitForMultipleObjects(drained ? 2 : 1, handles, TRUE, INFINITE);
        if (result == WAIT_FAILED)
            win32::raise(GetLastError());
    }
    // Takes over a mutex the caller acquired already.
    struct adopt_t {};
    static constexpr adopt_t adopt{};
    activation_lock(HANDLE mutex, adopt_t) : m_mutex(mutex) {}
    activation_lock(const activation_lock&) = delete;
    activation_lock& operator=(const activation_lock&) = delete;
    // Lets the mutex go after a failure.
    ~activation_lock() {
        if (m_held)
            ReleaseMutex(m_mutex);
    }

    // Lets the mutex go at the end of a successful run; a failed release is a Windows error.
    void release() {
        m_held = false;
        if (!ReleaseMutex(m_mutex))
            win32::raise(GetLastError());
    }

private:
    HANDLE m_mutex;
    bool m_held = true;
};

} // namespace ryn
