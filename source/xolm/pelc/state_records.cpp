#include "state_records.h"

#include <foundation/com/error.h>

#include <win/combaseapi.h>

#include <cstring>

namespace pelc {

void* task_alloc(std::size_t size, bool zeroed) {
    void* memory = CoTaskMemAlloc(size);
    if (!memory)
        com::raise(E_OUTOFMEMORY, nullptr);
    if (zeroed)
        std::memset(memory, 0, size);
    return memory;
}

ULONG copy_blob(const KWS_EXTRA& source, KWS_EXTRA& destination) {
    if (source.Size == 0) {
        destination.Size = 0;
        destination.Data = nullptr;
        return 0;
    }
    auto* bytes = static_cast<BYTE*>(task_alloc(source.Size, false));
    std::memcpy(bytes, source.Data, source.Size);
    destination.Data = bytes;
    destination.Size = source.Size;
    return source.Size;
}

void free_extra(KWS_EXTRA& extra) noexcept {
    if (extra.Data)
        CoTaskMemFree(extra.Data);
    extra.Data = nullptr;
    extra.Size = 0;
}

} // namespace pelc
