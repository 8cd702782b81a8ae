#include "heap_blocks.h"

#include <win/error.h>
#include <win/heap.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

namespace krx::platform::security {

namespace {

// Live blocks by start address, with their sizes. Never destroyed: blocks may be freed during exit.
struct block_table {
    std::mutex lock;
    std::map<const BYTE*, SIZE_T> blocks;
};

block_table& table() {
    static block_table* t = new block_table;
    return *t;
}

char process_heap_tag;

bool is_process_heap(HANDLE heap) {
    if (heap == static_cast<HANDLE>(&process_heap_tag))
        return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

} // namespace

std::optional<std::size_t> heap_extent(const void* p) {
    auto& t = table();
    auto at = static_cast<const BYTE*>(p);
    std::lock_guard guard(t.lock);
    auto it = t.blocks.upper_bound(at);
    if (it == t.blocks.begin())
        return std::nullopt;
    --it;
    if (at != it->first && at >= it->first + it->second)
        return std::nullopt; // past the end of the nearest block below
    return static_cast<std::size_t>(it->first + it->second - at);
}

bool heap_block(const void* p) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    return t.blocks.count(static_cast<const BYTE*>(p)) != 0;
}

} // namespace krx::platform::security

using krx::platform::security::is_process_heap;
using krx::platform::security::table;

HANDLE GetProcessHeap() {
    return static_cast<HANDLE>(&krx::platform::security::process_heap_tag);
}

LPVOID HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
    if (!is_process_heap(heap))
        return nullptr;
    auto* mem = static_cast<BYTE*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (mem == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.blocks.emplace(mem, bytes);
    return mem;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
    if (!is_process_heap(heap))
        return nullptr;
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(static_cast<const BYTE*>(mem));
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SIZE_T old = it->second;
    if (bytes <= old) {
        it->second = bytes; // shrinking keeps the block where it is
        return mem;
    }
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* grown = static_cast<BYTE*>(std::realloc(mem, bytes));
    if (grown == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memset(grown + old, 0, bytes - old);
    t.blocks.erase(it);
    t.blocks.emplace(grown, bytes);
    return grown;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID mem) {
    if (!is_process_heap(heap))
        return FALSE;
    if (mem == nullptr)
        return TRUE;
    auto& t = table();
    {
        std::lock_guard guard(t.lock);
        if (t.blocks.erase(static_cast<const BYTE*>(mem)) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    std::free(mem);
    return TRUE;
}
