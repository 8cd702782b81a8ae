// A wait on several Win32 objects that reports through its result or by throwing.
#pragma once

#include <win/synch.h>
#include <win/types.h>

namespace win32 {

// WaitForMultipleObjectsEx with these arguments. Returns the index of the handle that ended the wait (0
// when all were waited for), or -1 when the time-out passed. A failed wait throws win32::error with the
// last error; any other outcome (an abandoned mutex, an I/O completion) throws not_expected.
int wait_for_multiple_objects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                              BOOL alertable);

} // namespace win32
