// CoInitializeSecurity: the process's call security, recorded once.
#include <krx/com/security.h>
#include <win/error.h>
#include <win/objbase.h>

#include <mutex>

namespace {

std::mutex g_lock;
// Empty until a CoInitializeSecurity call succeeds, and not changed again after that.
std::optional<krx::com::process_security> g_settings;

// A capability bit outside this mask makes the call invalid.
constexpr DWORD known_capabilities =
    EOAC_MUTUAL_AUTH | EOAC_SECURE_REFS | EOAC_ACCESS_CONTROL | EOAC_APPID | EOAC_DYNAMIC |
    EOAC_STATIC_CLOAKING | EOAC_DYNAMIC_CLOAKING | EOAC_ANY_AUTHORITY | EOAC_MAKE_FULLSIC |
    EOAC_REQUIRE_FULLSIC | EOAC_AUTO_IMPERSONATE | EOAC_DEFAULT | EOAC_DISABLE_AAA | EOAC_NO_CUSTOM_MARSHAL;

// Malformed arguments are sorted out before well-formed ones that are not supported, so a call
// that is both gets E_INVALIDARG.
HRESULT check(PSECURITY_DESCRIPTOR security, LONG service_count, const SOLE_AUTHENTICATION_SERVICE* services,
              void* reserved1, DWORD level, DWORD impersonation, void* auth_list, DWORD capabilities,
              void* reserved3) {
    // A service count of -1 goes with a null array, and a positive count needs one. The
    // comparisons against two flags at once reject pairs that exclude each other; either flag
    // alone gets past them.
    if (reserved1 || reserved3 || level > RPC_C_AUTHN_LEVEL_PKT_PRIVACY ||
        impersonation > RPC_C_IMP_LEVEL_DELEGATE || service_count < -1 || (service_count > 0 && !services) ||
        (service_count == -1 && services) || (capabilities & ~known_capabilities) != 0 ||
        (capabilities & (EOAC_STATIC_CLOAKING | EOAC_DYNAMIC_CLOAKING)) ==
            (EOAC_STATIC_CLOAKING | EOAC_DYNAMIC_CLOAKING) ||
        (capabilities & (EOAC_APPID | EOAC_ACCESS_CONTROL)) == (EOAC_APPID | EOAC_ACCESS_CONTROL))
        return E_INVALIDARG;
    if (security || auth_list || (capabilities & (EOAC_APPID | EOAC_ACCESS_CONTROL)) != 0)
        return E_NOTIMPL;
    return S_OK;
}

} // namespace

namespace krx::com {

// Returns a copy made under the lock, so the caller can use it without holding anything.
std::optional<process_security> security_settings() {
    std::lock_guard guard(g_lock);
    return g_settings;
}

} // namespace krx::com

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1, DWORD dwAuthnLevel,
                             DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities, void* pReserved3) {
    // Held from the test to the assignment; otherwise two threads could both find no settings, and
    // the second would overwrite the first.
    std::lock_guard guard(g_lock);
    // Comes before the argument check, so once settings exist even a malformed call gets
    // RPC_E_TOO_LATE. A call that fails the check records nothing and leaves a later one free to
    // succeed.
    if (g_settings)
        return RPC_E_TOO_LATE;
    HRESULT hr = check(pSecDesc, cAuthSvc, asAuthSvc, pReserved1, dwAuthnLevel, dwImpLevel, pAuthList,
                       dwCapabilities, pReserved3);
    if (FAILED(hr))
        return hr;
    g_settings = krx::com::process_security{dwAuthnLevel, dwImpLevel, dwCapabilities, cAuthSvc};
    return S_OK;
}
