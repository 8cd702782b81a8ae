#include <modulekit/win32_wait.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>

namespace win32 {

int wait_for_multiple_objects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                              BOOL alertable) {
    DWORD result = WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, alertable);
    if (result == WAIT_TIMEOUT)
        return -1;
    if (result == WAIT_FAILED)
        raise(GetLastError());
    if (result - WAIT_OBJECT_0 < count)
        return static_cast<int>(result - WAIT_OBJECT_0);
    throw not_expected();
}

} // namespace win32
