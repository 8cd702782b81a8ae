#include <modulekit/win32_event.h>

#include <foundation/win32/error.h>
#include <win/handle.h>

namespace {

bool is_handle(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE;
}

} // namespace

namespace win32 {

event::~event() {
    if (is_handle(m_handle))
        CloseHandle(m_handle);
}

void event::create(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
    HANDLE created = CreateEventW(security, manual_reset, initial_state, name);
    if (!is_handle(created))
        raise(GetLastError());
    if (is_handle(m_handle))
        CloseHandle(m_handle);
    m_handle = created;
}

} // namespace win32
