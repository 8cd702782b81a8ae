// An owned Win32 event handle, closed when the holder goes.
#pragma once

#include <win/synch.h>
#include <win/types.h>

namespace win32 {

class event {
public:
    event() = default;
    ~event();
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    // Creates an event (CreateEventW with these arguments) and holds it in place of the handle held
    // before, which is closed. When the event cannot be made, throws win32::error with the last error and
    // keeps the handle held before.
    void create(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);

    HANDLE get() const { return m_handle; }
    operator HANDLE() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

} // namespace win32
