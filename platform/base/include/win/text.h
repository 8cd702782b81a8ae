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

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// As the Windows calls: a length of -1 means up to and including the terminator; a buffer size of 0 asks
// for the size needed. Returns the characters (bytes) written or needed, 0 on failure with the last
// error set (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_NO_UNICODE_TRANSLATION,
// ERROR_INVALID_FLAGS). Code pages: CP_ACP, CP_OEMCP and CP_THREAD_ACP are Windows-1252, and CP_UTF8.
// Windows-1252 output writes the default character (or '?') for what it cannot map and reports it
// through usedDefaultChar.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Length-limited helpers over WCHAR strings, as the C library's wide helpers do for wchar_t.
int lstrlenW(LPCWSTR s);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);

namespace krx::platform {

// Lossless conversions between UTF-8 and UTF-16. Ill-formed input (a lone surrogate, a bad UTF-8
// sequence) becomes U+FFFD; use the Windows calls above with the strict flags to reject it instead.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view utf8);

// Windows-1252 <-> UTF-16.
std::u16string from_ansi(std::string_view text);
std::string to_ansi(std::u16string_view text);

// Upper case as the registry and the file system compare names: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters are folded; everything else stays.
char16_t fold_case(char16_t c);
std::u16string fold_case(std::u16string_view text);
int compare_no_case(std::u16string_view a, std::u16string_view b);

} // namespace krx::platform
