#include <modulekit/object_access.h>

#include <foundation/win32/error.h>
#include <win/combaseapi.h>
#include <win/thread.h>

namespace krx {

caller_token::caller_token() {
    // A remote caller is checked as itself; a call from inside the process as the process's own user.
    if (SUCCEEDED(CoImpersonateClient())) {
        BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_READ, TRUE, &m_token);
        DWORD code = GetLastError();
        CoRevertToSelf();
        if (!opened)
            win32::raise(code);
        return;
    }
    if (!ImpersonateSelf(SecurityImpersonation))
        win32::raise(GetLastError());
    BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_READ, TRUE, &m_token);
    DWORD code = GetLastError();
    RevertToSelf();
    if (!opened)
        win32::raise(code);
}

caller_token::~caller_token() {
    if (m_token)
        CloseHandle(m_token);
}

bool caller_has_access(PSECURITY_DESCRIPTOR descriptor, const GENERIC_MAPPING& mapping, ACCESS_MASK desired) {
    if (!descriptor || desired == 0)
        return true;
    caller_token token;
    // Room for a privilege set with one privilege, as the check may report one.
    alignas(PRIVILEGE_SET) BYTE privileges[20] = {};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    GENERIC_MAPPING generic = mapping;
    if (!AccessCheck(descriptor, token.get(), desired, &generic, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                     &privileges_size, &granted, &status))
        win32::raise(GetLastError());
    return status != FALSE;
}

} // namespace krx
