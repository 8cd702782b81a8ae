// The order of stored event times: year, month, day, hour, minute, second, millisecond, each compared as
// an unsigned 16-bit number. The day of the week takes no part.
#pragma once

#include <win/time.h>

#include <array>

namespace tallog {

namespace detail {
inline std::array<WORD, 7> time_key(const SYSTEMTIME& t) noexcept {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}
} // namespace detail

inline bool systemtime_less(const SYSTEMTIME& a, const SYSTEMTIME& b) noexcept {
    return detail::time_key(a) < detail::time_key(b);
}

inline bool systemtime_greater(const SYSTEMTIME& a, const SYSTEMTIME& b) noexcept {
    return systemtime_less(b, a);
}

inline bool systemtime_not_after(const SYSTEMTIME& a, const SYSTEMTIME& b) noexcept {
    return !systemtime_less(b, a);
}

} // namespace tallog
