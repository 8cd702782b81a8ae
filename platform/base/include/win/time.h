// Calendar time in the Windows forms: SYSTEMTIME (fields) and FILETIME (100 ns since 1601-01-01 UTC).
#pragma once

#include <win/types.h>

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

void GetSystemTime(LPSYSTEMTIME st);
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTimeAsFileTime(LPFILETIME ft);

// Proleptic Gregorian calendar, UTC unless named local. FALSE with ERROR_INVALID_PARAMETER for a null
// argument, a FILETIME of 0x8000000000000000 or more (the largest valid one falls in 30828), or a
// SYSTEMTIME field out of range (years 1601 to 30827). The day of the week is ignored on input and set
// on output. The local conversions apply the zone's current offset, as Windows does.
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace krx::platform {

inline ULONGLONG filetime_ticks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME filetime_from_ticks(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
// Ticks of 100 ns between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG unix_epoch_ticks = 116444736000000000ULL;

} // namespace krx::platform
