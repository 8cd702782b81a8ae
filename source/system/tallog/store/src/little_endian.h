// Little-endian fields of the store's files, read and written byte by byte (nothing in them is aligned).
#pragma once

#include <win/types.h>

namespace tallog::little_endian {

inline WORD get16(const BYTE* p) noexcept {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

inline DWORD get32(const BYTE* p) noexcept {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

inline BYTE* put16(BYTE* p, WORD v) noexcept {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    return p + 2;
}

inline BYTE* put32(BYTE* p, DWORD v) noexcept {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
    return p + 4;
}

} // namespace tallog::little_endian
