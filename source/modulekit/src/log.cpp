#include <modulekit/log.h>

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

} // namespace krx::log
