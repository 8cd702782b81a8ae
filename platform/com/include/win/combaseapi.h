// The task allocator: memory that crosses an interface boundary (out-parameters, records handed to the
// caller) is allocated here and freed by whoever receives it, in any module of the process.
#pragma once

#include <win/types.h>

// A block of at least cb bytes, suitably aligned for any type; a size of 0 gives a valid block of its own.
// Null when the memory cannot be had.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Resizes a block, keeping its contents up to the smaller size. A null block allocates one; a size of 0
// frees the block and returns null. Null on failure, the block then unchanged and still owned by the caller.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Frees a block of CoTaskMemAlloc or CoTaskMemRealloc; null is allowed.
void CoTaskMemFree(LPVOID pv);
