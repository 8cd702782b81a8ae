// printf-style formatting over UTF-16 text with the Windows wide meaning of the conversions:
//   %s %ls  a wide string (const WCHAR*)      %hs %S  a narrow string (const char*, Windows-1252)
//   %c %lc  a wide character (WCHAR as int)   %hc %C  a narrow character
//   %d %i %u %x %X %o  32-bit integers; h (16 bits), l (32 bits, as LONG), ll / I64 (64 bits),
//                     z / I (size_t)
//   %p  a pointer; %e %f %g %E %G  doubles, independent of the locale; %%  a percent sign
// Flags '-', '0', '+', ' ', '#', widths and precisions (also '*'). A null string prints "(null)".
// %p prints 16 upper-case hexadecimal digits. Output never runs past the caller's buffer. Anything else
// after '%' (an unknown conversion or size, %n, a '%' at the end) makes the format malformed.
#pragma once

#include <win/types.h>

#include <cstdarg>
#include <string>

inline constexpr size_t STRSAFE_MAX_CCH = 2147483647;

// Writes at most count characters, terminator included. Returns the characters written without the
// terminator, or -1 when the result does not fit (the buffer then holds the text cut to count - 1
// characters and a terminator) or the format is malformed.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);

// The checked forms: S_OK, STRSAFE_E_INSUFFICIENT_BUFFER (cut and terminated) or
// STRSAFE_E_INVALID_PARAMETER (no room at all, or a malformed format).
HRESULT StringCchVPrintfW(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
HRESULT StringCchPrintfW(WCHAR* buffer, size_t count, const WCHAR* format, ...);
HRESULT StringCchCopyW(WCHAR* buffer, size_t count, const WCHAR* src);
HRESULT StringCchCatW(WCHAR* buffer, size_t count, const WCHAR* src);
HRESULT StringCchLengthW(const WCHAR* s, size_t max, size_t* length);

namespace krx::platform {

// The whole formatted text, however long. A malformed format throws std::invalid_argument: formats are
// the program's own constants, so that is a fault of the program.
std::u16string vformat(const WCHAR* format, va_list args);
std::u16string format(const WCHAR* format, ...);

} // namespace krx::platform
