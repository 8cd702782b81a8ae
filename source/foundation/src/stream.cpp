#include <foundation/io/text/stream.h>

#include "ansi.h"

namespace io::text {

namespace {

const WCHAR* terminator_of(const WCHAR* text) noexcept {
    if (!text)
        return text;
    while (*text)
        ++text;
    return text;
}

} // namespace

stream<WCHAR, const WCHAR*>::stream(const WCHAR* text) noexcept : stream(text, terminator_of(text)) {}

bool stream<WCHAR, const WCHAR*>::match(const WCHAR* literal) noexcept {
    std::size_t n = 0;
    for (; literal[n]; ++n)
        if (n >= remaining() || m_position[n] != literal[n])
            return false;
    m_position += n;
    return true;
}

bool stream<WCHAR, const WCHAR*>::match(const char* literal) noexcept {
    std::size_t n = 0;
    for (; literal[n]; ++n)
        if (n >= remaining() || m_position[n] != foundation_detail::widen(literal[n]))
            return false;
    m_position += n;
    return true;
}

} // namespace io::text
