// FormatMessageW over the system's message table of Win32, Winsock and HRESULT codes. Texts are the
// English ones, ending in CR LF. A code without a text fails with ERROR_MR_MID_NOT_FOUND.
#pragma once

#include <win/types.h>

#include <cstdarg>

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;

// Returns the characters written (terminator excluded), 0 on failure with the last error set.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a WCHAR** that receives a LocalAlloc block.
// Inserts %1..%99 are kept as they stand with FORMAT_MESSAGE_IGNORE_INSERTS; otherwise they take wide
// strings from the arguments (a va_list*, or a DWORD_PTR array with FORMAT_MESSAGE_ARGUMENT_ARRAY).
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);

using HLOCAL = void*;
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

namespace krx::platform {

// The table's text for a code (Win32, Winsock or HRESULT; FACILITY_WIN32 HRESULTs take their Win32
// code's text), without CR LF; null when the code has none.
const char16_t* message_text(DWORD code);

} // namespace krx::platform
