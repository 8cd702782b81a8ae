/*
 * Reads the system clock and converts between FILETIME, a count of 100 ns ticks since 1601, and
 * the calendar fields of SYSTEMTIME. Conversions split or build the tick count as whole days plus
 * a time of day, and a pair of calendar helpers turns days into dates and back around 1970. Local
 * time is reached by adding the zone's offset to the ticks. Calls that return BOOL set the last
 * error when they refuse their input and leave the output as it was.
 */
#include <win/error.h>
#include <win/time.h>

#include <ctime>

namespace {

using krx::platform::filetime_from_ticks;
using krx::platform::filetime_ticks;

constexpr ULONGLONG ticks_per_second = 10000000;
constexpr ULONGLONG ticks_per_day = 86400 * ticks_per_second;
// The 369 years from 1601 to 1969 hold 89 leap days: 369 * 365 + 89 = 134774.
constexpr long long days_1601_to_1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date, counted from March so that the leap day is last.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the year before. For 1970-01-01 y becomes 1969, era
    // 4, yoe 369 and doy 306, so doe is 135080 and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates towards zero, so a negative z is moved down first to land in the era
    // below.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // The corrections take out the leap days, so that dividing by 365 gives the year within the
    // era even on its last day.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool is_leap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12, as it indexes the table; SystemTimeToFileTime tests the month before it calls
// this.
unsigned days_in_month(unsigned y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

timespec now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

ULONGLONG ticks_from_timespec(const timespec& ts) {
    return krx::platform::unix_epoch_ticks + static_cast<ULONGLONG>(ts.tv_sec) * ticks_per_second +
           static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

// The local zone's offset from UTC now, in ticks.
long long local_offset_ticks() {
    // The offset is the one in force now, not at the time being converted, so a summer time
    // converted in winter is shifted by the winter offset.
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return static_cast<long long>(local.tm_gmtoff) * static_cast<long long>(ticks_per_second);
}

BOOL shift_ticks(const FILETIME* from, LPFILETIME to, long long offset) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG t = filetime_ticks(*from);
    // Negating as unsigned gives the size of the offset without signed overflow, and the test
    // below then keeps the sum within 0 and the 64-bit maximum.
    ULONGLONG magnitude = offset < 0 ? 0ULL - static_cast<ULONGLONG>(offset) : static_cast<ULONGLONG>(offset);
    if ((offset < 0 && t < magnitude) || (offset > 0 && t > ~0ULL - magnitude)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *to = filetime_from_ticks(offset < 0 ? t - magnitude : t + magnitude);
    return TRUE;
}

} // namespace

void GetSystemTime(LPSYSTEMTIME st) {
    if (!st)
        return;
    FILETIME ft = filetime_from_ticks(ticks_from_timespec(now()));
    FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(LPSYSTEMTIME st) {
    if (!st)
        return;
    // One clock reading feeds both the calendar fields and the milliseconds, so they can't fall in
    // different seconds.
    timespec ts = now();
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    st->wYear = static_cast<WORD>(local.tm_year + 1900);
    st->wMonth = static_cast<WORD>(local.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st->wDay = static_cast<WORD>(local.tm_mday);
    st->wHour = static_cast<WORD>(local.tm_hour);
    st->wMinute = static_cast<WORD>(local.tm_min);
    st->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec); // no leap second in SYSTEMTIME
    st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    if (ft)
        *ft = filetime_from_ticks(ticks_from_timespec(now()));
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st || filetime_ticks(*ft) >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG t = filetime_ticks(*ft);
    long long days = static_cast<long long>(t / ticks_per_day);
    ULONGLONG in_day = t % ticks_per_day;
    long long y;
    unsigned m, d;
    civil_from_days(days - days_1601_to_1970, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(in_day / (3600 * ticks_per_second));
    st->wMinute = static_cast<WORD>(in_day / (60 * ticks_per_second) % 60);
    st->wSecond = static_cast<WORD>(in_day / ticks_per_second % 60);
    // A millisecond is 10000 ticks; any finer part is dropped.
    st->wMilliseconds = static_cast<WORD>(in_day / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    // wDayOfWeek is not looked at. The lower year limit keeps the day count from going negative
    // before it is cast to unsigned.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > days_in_month(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long long days = days_from_civil(st->wYear, st->wMonth, st->wDay) + days_1601_to_1970;
    ULONGLONG seconds =
        static_cast<ULONGLONG>(days) * 86400 + st->wHour * 3600ULL + st->wMinute * 60ULL + st->wSecond;
    *ft = filetime_from_ticks(seconds * ticks_per_second + st->wMilliseconds * 10000ULL);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    return shift_ticks(utc, local, local_offset_ticks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
    return shift_ticks(local, utc, -local_offset_ticks());
}

// Both pointers are read without a null check, so the caller must pass valid ones.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    ULONGLONG x = filetime_ticks(*a), y = filetime_ticks(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
