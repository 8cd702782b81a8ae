// The process heap. Blocks are zero-filled when allocated or grown; the heap knows each live block, so that
// freeing a pointer it never gave out fails instead of corrupting memory, and so that self-relative
// security descriptors read into a block are checked against its end.
#pragma once

#include <win/types.h>

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

// The one heap of the process; every other heap handle fails with ERROR_INVALID_HANDLE.
HANDLE GetProcessHeap();
// Null with ERROR_NOT_ENOUGH_MEMORY when the memory cannot be had.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// With HEAP_REALLOC_IN_PLACE_ONLY only shrinking (or keeping the size) succeeds. Null on failure, the block
// unchanged.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
// A null block succeeds; a pointer that is not a live block fails with ERROR_INVALID_PARAMETER.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
