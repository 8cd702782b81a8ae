/*
 * Allocates, resizes and fills wide strings in the COM task heap, raising a failed allocation
 * before a caller's pointer is replaced.
 */
#include "task_strings.h"

#include <win/combaseapi.h>

#include <cstring>

namespace pelc {

WCHAR* alloc_task_string(std::size_t count, bool zeroed) {
    // One byte at least, so that a string of no characters is a buffer all the same.
    const std::size_t bytes = count * sizeof(WCHAR);
    auto* buffer = static_cast<WCHAR*>(CoTaskMemAlloc(bytes ? bytes : 1));
    if (!buffer)
        com::raise(E_OUTOFMEMORY, nullptr);
    if (zeroed)
        std::memset(buffer, 0, bytes);
    return buffer;
}

WCHAR* realloc_task_string(WCHAR* buffer, std::size_t count) {
    if (count == 0) {
        CoTaskMemFree(buffer);
        return nullptr;
    }
    auto* grown = static_cast<WCHAR*>(CoTaskMemRealloc(buffer, count * sizeof(WCHAR)));
    if (!grown)
        com::raise(E_OUTOFMEMORY, nullptr);
    return grown;
}

void assign_task_string(LPWSTR& member, std::u16string_view text) {
    // A failure leaves the old block valid and still in member. On success the block may have
    // moved, so text must not be a view into member.
    auto* grown = static_cast<WCHAR*>(CoTaskMemRealloc(member, (text.size() + 1) * sizeof(WCHAR)));
    if (!grown)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(grown, text.data(), text.size() * sizeof(WCHAR));
    grown[text.size()] = 0;
    member = grown;
}

} // namespace pelc
