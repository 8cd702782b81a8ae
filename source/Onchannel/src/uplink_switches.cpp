#include "uplink_switches.h"

#include <mutex>
#include <shared_mutex>

namespace onchannel {

namespace {

// Held shared for each call, so that a removal waits for the calls that found the engine.
std::shared_mutex installed_lock;
uplink_switches* installed = nullptr;

} // namespace

void install_uplink_switches(uplink_switches* engine) noexcept {
    std::unique_lock lock(installed_lock);
    installed = engine;
}

HRESULT switch_home(IUnknown* subnet, bool forced) noexcept {
    std::shared_lock lock(installed_lock);
    return installed ? installed->home(subnet, forced) : E_NOTIMPL;
}

HRESULT switch_resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) noexcept {
    std::shared_lock lock(installed_lock);
    return installed ? installed->resize(subnet, bit_rate, extra) : E_NOTIMPL;
}

} // namespace onchannel
