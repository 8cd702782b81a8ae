/*
 * Converts between UTC and local SYSTEMTIME values through the C library's time_t, which applies
 * the process's zone rules. Both directions end in the same field conversion, and hand back their
 * input unchanged when a conversion fails.
 */
#include "local_time.h"

#include <ctime>

namespace ryn_ui {

namespace {

// A FILETIME counts units of 100 nanoseconds.
constexpr long long ticks_per_second = 10'000'000;

bool seconds_of(const SYSTEMTIME& utc, std::time_t& seconds) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&utc, &ft))
        return false;
    const long long ticks = static_cast<long long>(krx::platform::filetime_ticks(ft));
    // Signed arithmetic, so a date before 1970 gives a negative count instead of wrapping.
    seconds = static_cast<std::time_t>((ticks - static_cast<long long>(krx::platform::unix_epoch_ticks)) /
                                       ticks_per_second);
    return true;
}

SYSTEMTIME fields_of(const std::tm& t, WORD milliseconds) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    // The C library may report a leap second as 60, which SYSTEMTIME's range of 0 to 59 excludes.
    st.wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
    st.wMilliseconds = milliseconds;
    return st;
}

} // namespace

SYSTEMTIME local_from_utc(const SYSTEMTIME& utc) {
    std::time_t seconds = 0;
    std::tm t{};
    if (!seconds_of(utc, seconds) || !localtime_r(&seconds, &t))
        return utc;
    // time_t holds whole seconds, so the milliseconds are carried around it.
    return fields_of(t, utc.wMilliseconds);
}

SYSTEMTIME utc_from_local(const SYSTEMTIME& local) {
    std::tm t{};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    // Makes mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    std::tm u{};
    if (seconds == static_cast<std::time_t>(-1) && (t.tm_year != 69 || t.tm_mon != 11 || t.tm_mday != 31))
        return local;
    if (!gmtime_r(&seconds, &u))
        return local;
    return fields_of(u, local.wMilliseconds);
}

SYSTEMTIME local_midnight_as_utc() {
    SYSTEMTIME today{};
    GetLocalTime(&today);
    // Cleared before converting, so midnight's own offset is used even if the clocks changed later
    // that day.
    today.wHour = today.wMinute = today.wSecond = today.wMilliseconds = 0;
    return utc_from_local(today);
}

} // namespace ryn_ui
