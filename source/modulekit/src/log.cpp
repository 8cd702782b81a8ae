#include <modulekit/log.h>

#include <modulekit/moniker.h>
#include <modulekit/service_contract.h>
#include <win/security.h>
#include <win/handle.h>
#include <win/thread.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {

IServiceProvider* the_provider = nullptr;
IEventLog* the_log = nullptr;

} // namespace

namespace krx::log {

void attach(IServiceSite* site) noexcept {
    detach();
    if (!site)
        return;
    // Failed calls may leave their out-pointers unwritten, so only a success is trusted to have set them.
    IServiceProvider* provider = nullptr;
    if (FAILED(site->GetObjectService(IID_IServiceProvider, reinterpret_cast<void**>(&provider))))
        return;
    the_provider = provider;
    if (!provider)
        return;
    IEventLog* event_log = nullptr;
    if (SUCCEEDED(provider->QueryService(CLSID_EventLogService, IID_IEventLog,
                                         reinterpret_cast<void**>(&event_log))))
        the_log = event_log;
}

void detach() noexcept {
    if (IEventLog* event_log = the_log) {
        the_log = nullptr;
        event_log->Release();
    }
    if (IServiceProvider* provider = the_provider) {
        the_provider = nullptr;
        provider->Release();
    }
}

IEventLog* event_log() noexcept {
    return the_log;
}
IServiceProvider* service_provider() noexcept {
    return the_provider;
}

namespace {

// The TOKEN_USER of the remote client this thread serves, or empty: impersonates it only while its token
// is opened. Any failing step gives no SID.
std::vector<std::uint8_t> caller_user() {
    if (FAILED(CoImpersonateClient()))
        return {};
    HANDLE token = nullptr;
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    CoRevertToSelf();
    if (!opened)
        return {};
    std::vector<std::uint8_t> user;
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed >= sizeof(TOKEN_USER)) {
        user.resize(needed);
        if (!GetTokenInformation(token, TokenUser, user.data(), needed, &needed))
            user.clear();
    }
    CloseHandle(token);
    return user;
}

} // namespace

std::vector<std::uint8_t> caller_sid() noexcept {
    try {
        const std::vector<std::uint8_t> user = caller_user();
        if (user.empty())
            return {};
        PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
        const auto* bytes = static_cast<const std::uint8_t*>(sid);
        return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
    } catch (...) {
        return {};
    }
}

HRESULT log_event(const GUID& kind, const void* data, std::size_t size, bool with_caller, IUnknown* source,
                  const WCHAR* text, std::size_t max_data) noexcept {
    IEventLog* log = the_log;
    if (!log)
        return S_OK;
    try {
        const std::vector<std::uint8_t> user = with_caller ? caller_user() : std::vector<std::uint8_t>();
        SID* sid = user.empty()
                       ? nullptr
                       : static_cast<SID*>(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
        IMoniker* moniker = nullptr;
        if (source) {
            // No moniker when the source has none to give; the event goes without it.
            try {
                if (FAILED(krx::get_moniker(source, &moniker)) && moniker) {
                    moniker->Release();
                    moniker = nullptr;
                }
            } catch (...) {
                moniker = nullptr;
            }
        }
        const HRESULT hr = log->LogEvent(kind, static_cast<ULONG>(std::min(size, max_data)),
                                         static_cast<BYTE*>(const_cast<void*>(data)),
                                         const_cast<WCHAR*>(text), moniker, sid);
        if (moniker)
            moniker->Release();
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void post_event(const GUID& kind, const void* data, std::size_t size, bool with_caller, IUnknown* source,
                const WCHAR* text, std::size_t max_data) noexcept {
    // Logging never fails its caller.
    log_event(kind, data, size, with_caller, source, text, max_data);
}

} // namespace krx::log
