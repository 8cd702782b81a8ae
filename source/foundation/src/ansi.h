// Narrow text reaches wide buffers through the ANSI code page (Windows-1252, one character per byte).
#pragma once

#include <win/text.h>

#include <climits>
#include <cstddef>

namespace foundation_detail {

inline void widen(const char* text, std::size_t count, WCHAR* out) noexcept {
    while (count > 0) {
        int piece = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        int done = MultiByteToWideChar(CP_ACP, 0, text, piece, out, piece);
        if (done != piece) {
            // A single-byte code page converts every byte; keep the count exact whatever happens.
            for (int i = done < 0 ? 0 : done; i < piece; ++i)
                out[i] = u'?';
        }
        text += piece;
        out += piece;
        count -= static_cast<std::size_t>(piece);
    }
}

inline WCHAR widen(char c) noexcept {
    WCHAR w;
    widen(&c, 1, &w);
    return w;
}

} // namespace foundation_detail
