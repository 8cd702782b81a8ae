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

constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;

// Returns the characters written (terminator excluded), 0 on failure with the last error set.
// Sources: FORMAT_MESSAGE_FROM_SYSTEM (the table; a code without text fails with ERROR_MR_MID_NOT_FOUND,
// a language other than neutral or English with ERROR_RESOURCE_LANG_NOT_FOUND), FORMAT_MESSAGE_FROM_STRING
// (source is the LPCWSTR message). Modules carry no message tables: FORMAT_MESSAGE_FROM_HMODULE alone
// fails with ERROR_RESOURCE_TYPE_NOT_FOUND.
// Output: into buffer of size characters (ERROR_INSUFFICIENT_BUFFER when text and terminator do not fit),
// or with FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a WCHAR** that receives a LocalAlloc block of at
// least size characters, freed with LocalFree.
// Inserts %1..%99, optionally with a printf conversion ("%1!04X!"; the default is !s!, a wide string;
// '*' and floating-point conversions are not supported), take their values from the arguments: a
// va_list*, or a DWORD_PTR array with FORMAT_MESSAGE_ARGUMENT_ARRAY. With FORMAT_MESSAGE_IGNORE_INSERTS
// they are kept as they stand. Escapes: %0 ends the message (no final line break), %n a CR LF, %r a CR,
// %t a tab, %% and any other %c the character c.
// Line width (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK): 0 keeps the text's own line breaks and system
// texts end in CR LF; otherwise line breaks of the text become spaces, system texts get no CR LF, and
// below 0xFF lines are broken at that width.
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

// One code of an area's own list and its text ("" for none).
struct message_entry {
    DWORD code;
    const char16_t* text;
};

// Adds an area's list (krx/platform/error_texts.h) to the table until remove_messages; the rows stay
// where they are and must outlive the registration. A list holding a code the table already has is
// refused whole: false, and nothing added.
bool add_messages(const message_entry* rows, size_t count);
void remove_messages(const message_entry* rows);

} // namespace krx::platform
