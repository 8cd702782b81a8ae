#include "global_block.h"

#include <krx/platform/copy_bytes.h>

#include <mutex>
#include <new>
#include <unordered_set>

namespace krx::com {

namespace {

// Live blocks, so that a stale or foreign handle is refused instead of followed.
struct block_table {
    std::mutex lock;
    std::unordered_set<global_block*> blocks;
};

block_table& table() {
    static block_table* t = new block_table; // outlives every static that may still free blocks
    return *t;
}

} // namespace

global_block* find_global_block(HGLOBAL handle) {
    auto* block = static_cast<global_block*>(handle);
    {
        block_table& t = table();
        std::lock_guard guard(t.lock);
        if (block && t.blocks.count(block))
            return block;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool resize_global_block(global_block& block, std::size_t size) {
    try {
        block.bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool append_to_global_block(global_block& block, const void* data, std::size_t size) {
    const auto* from = static_cast<const BYTE*>(data);
    try {
        krx::platform::append_bytes(block.bytes, from, size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace krx::com

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* block = new (std::nothrow) krx::com::global_block;
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        block->bytes.reserve(bytes ? bytes : 1);
        block->bytes.resize(bytes);
        auto& t = krx::com::table();
        std::lock_guard guard(t.lock);
        t.blocks.insert(block);
    } catch (const std::exception&) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block;
}

LPVOID GlobalLock(HGLOBAL mem) {
    krx::com::global_block* block = krx::com::find_global_block(mem);
    if (!block)
        return nullptr;
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    krx::com::global_block* block = krx::com::find_global_block(mem);
    if (!block)
        return FALSE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->locks > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    krx::com::global_block* block = krx::com::find_global_block(mem);
    return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    auto* block = static_cast<krx::com::global_block*>(mem);
    {
        auto& t = krx::com::table();
        std::lock_guard guard(t.lock);
        if (!block || !t.blocks.erase(block)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
    }
    delete block;
    return nullptr;
}
