// The constants of an area's own list of error codes. The list has the rows of win/error_codes.inc
// (KRX_WIN32, KRX_HR, KRX_HR_NOTEXT) and sits beside the area's code; the area's header says
//
//     #define KRX_ERROR_LIST <area/error_codes.inc>
//     #include <krx/platform/error_constants.h>
//
// and one source file of the module that owns the codes registers their texts (krx/platform/error_texts.h).
// Included once per list, so no include guard.
#include <win/error.h>

#ifndef KRX_ERROR_LIST
#error "define KRX_ERROR_LIST as the area's list before including krx/platform/error_constants.h"
#endif

#define KRX_WIN32(name, value, text) inline constexpr DWORD name = value;
#define KRX_HR(name, value, text) inline constexpr HRESULT name = static_cast<HRESULT>(value##u);
#define KRX_HR_NOTEXT(name, value) KRX_HR(name, value, "")
#include KRX_ERROR_LIST
#undef KRX_WIN32
#undef KRX_HR
#undef KRX_HR_NOTEXT
#undef KRX_ERROR_LIST
