// The block behind an HGLOBAL, shared by the global memory calls and the memory stream.
#pragma once

#include <win/objidl.h>

#include <cstddef>
#include <vector>

namespace krx::com {

struct global_block {
    std::vector<BYTE> bytes; // never without storage, so GlobalLock has a pointer even for 0 bytes
    LONG locks = 0;
};

// The live block of a handle; null with ERROR_INVALID_HANDLE as the last error when there is none.
global_block* find_global_block(HGLOBAL handle);

// Resizes the block, zeroing what it gains; false when memory runs out (the block is then unchanged).
bool resize_global_block(global_block& block, std::size_t size);

// Appends size bytes at data to the block, with no zeroing first; false when memory runs out (the block is
// then unchanged).
bool append_to_global_block(global_block& block, const void* data, std::size_t size);

} // namespace krx::com
