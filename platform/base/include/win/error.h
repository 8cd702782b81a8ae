// Win32, Winsock and HRESULT codes, the per-thread last error, and errno mapping.
#pragma once

#include <win/types.h>

#define KRX_WIN32(name, value, text) inline constexpr DWORD name = value;
#define KRX_WSA(name, value, text) inline constexpr int name = value;
#define KRX_HR(name, value, text) inline constexpr HRESULT name = static_cast<HRESULT>(value##u);
#define KRX_HR_NOTEXT(name, value) KRX_HR(name, value, "")
#include <win/error_codes.inc>
#undef KRX_WIN32
#undef KRX_WSA
#undef KRX_HR
#undef KRX_HR_NOTEXT

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr int FACILITY_NULL = 0;
inline constexpr int FACILITY_RPC = 1;
inline constexpr int FACILITY_DISPATCH = 2;
inline constexpr int FACILITY_STORAGE = 3;
inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;
inline constexpr int SEVERITY_SUCCESS = 0;
inline constexpr int SEVERITY_ERROR = 1;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr bool IS_ERROR(HRESULT hr) {
    return static_cast<DWORD>(hr) >> 31 == SEVERITY_ERROR;
}
constexpr int HRESULT_CODE(HRESULT hr) {
    return hr & 0xFFFF;
}
constexpr int SCODE_CODE(SCODE sc) {
    return sc & 0xFFFF;
}
constexpr int HRESULT_FACILITY(HRESULT hr) {
    return (hr >> 16) & 0x1FFF;
}
constexpr int HRESULT_SEVERITY(HRESULT hr) {
    return (hr >> 31) & 1;
}
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
constexpr SCODE MAKE_SCODE(unsigned sev, unsigned fac, unsigned code) {
    return MAKE_HRESULT(sev, fac, code);
}
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
    return static_cast<HRESULT>(x) <= 0
               ? static_cast<HRESULT>(x)
               : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

// The calling thread's last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
void SetLastError(DWORD code);
int WSAGetLastError();
void WSASetLastError(int code);

namespace krx::platform {

// The Win32 code for an errno value. Socket errnos map to the Winsock codes.
DWORD win32_from_errno(int err);

// Sets the thread's last error from errno (or the given value) and returns the Win32 code.
DWORD set_last_error_from_errno(int err);

} // namespace krx::platform
