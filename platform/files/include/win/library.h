// Dynamic libraries over the Linux loader. How a module name becomes a shared object, and where the
// loader's error text can be read, is in krx/platform/library.h.
#pragma once

#include <win/types.h>

// The generic function pointer: cast it to the export's own type before calling. (void (*)() is the type
// the compiler accepts in such casts without a warning.)
using FARPROC = void (*)();

// Loads (or finds loaded) the module and counts one more use. Null with ERROR_MOD_NOT_FOUND on failure,
// the loader's text in krx::platform::last_load_error().
HMODULE LoadLibraryW(LPCWSTR fileName);

// Counts one use less; the library stays loaded. ERROR_INVALID_HANDLE for a value that is no module.
BOOL FreeLibrary(HMODULE module);

// An exported symbol by name (ordinals do not exist here). Null with ERROR_PROC_NOT_FOUND when the module
// has no such export, ERROR_INVALID_HANDLE for a value that is no module.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Null: the running program. A name: the module if it is already loaded (no use counted), else null with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The module's file (null: the running program) as a Linux path. Returns the characters written without
// the terminator; when the buffer is too small the path is cut to size - 1 characters plus a terminator,
// the result is size and the last error ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for a value
// that is no module.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
