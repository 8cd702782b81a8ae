// UTF-16 text of the system and its conversions. UTF-8 is spoken only at the edges (terminal, files names,
// libraries); the "ANSI code page" is Windows-1252 whatever the locale.
#pragma once

#include <win/types.h>

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_1252 = 1252;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// As the Windows calls: a length of -1 means up to and including the terminator; a buffer size of 0 asks
// for the size needed. Returns the characters (bytes) written or needed, 0 on failure with the last
// error set (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_NO_UNICODE_TRANSLATION,
// ERROR_INVALID_FLAGS). Code pages: CP_ACP, CP_OEMCP and CP_THREAD_ACP are Windows-1252, and CP_UTF8.
// Windows-1252 output writes the first byte of defaultChar (or '?') for what it cannot map and reports
// it through usedDefaultChar; for CP_UTF8 both must be null. Without the strict flags (MB_ERR_INVALID_CHARS,
// WC_ERR_INVALID_CHARS, UTF-8 only) ill-formed UTF-8 or a lone surrogate becomes U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Helpers over terminated WCHAR strings. lstrlenW of null is 0. The comparisons are ordinal by code unit
// (lstrcmpiW after fold_case) and return -1, 0 or 1; null sorts before every string, "" included.
// lstrcpynW copies at most max - 1 characters and always terminates (nothing is written when max < 1);
// it returns dst, or null when dst or src is null.
int lstrlenW(LPCWSTR s);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);

namespace krx::platform {

// Lossless conversions between UTF-8 and UTF-16. Ill-formed input (a lone surrogate, a bad UTF-8
// sequence) becomes U+FFFD; use the Windows calls above with the strict flags to reject it instead.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view utf8);

// Windows-1252 <-> UTF-16. Every byte has a character; a character without a byte becomes '?'.
std::u16string from_ansi(std::string_view text);
std::string to_ansi(std::u16string_view text);

// Upper case as the registry and the file system compare names: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters are folded; everything else stays.
char16_t fold_case(char16_t c);
std::u16string fold_case(std::u16string_view text);
int compare_no_case(std::u16string_view a, std::u16string_view b);

} // namespace krx::platform
