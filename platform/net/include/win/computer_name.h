// The computer name: the first label of the machine's host name, as it is configured.
#pragma once

#include <win/types.h>

// Copies the name and its terminator. On success *nSize becomes the length without the terminator; when
// the buffer is too small the call fails with ERROR_BUFFER_OVERFLOW and *nSize is the size needed,
// terminator included.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
