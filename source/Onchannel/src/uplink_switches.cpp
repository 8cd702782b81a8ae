#include "uplink_switches.h"

#include <atomic>

namespace onchannel {

namespace {

std::atomic<uplink_switches*> installed{nullptr};

} // namespace

void install_uplink_switches(uplink_switches* engine) noexcept {
    installed.store(engine);
}

HRESULT switch_home(IUnknown* subnet, bool forced) noexcept {
    uplink_switches* engine = installed.load();
    return engine ? engine->home(subnet, forced) : E_NOTIMPL;
}

HRESULT switch_resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) noexcept {
    uplink_switches* engine = installed.load();
    return engine ? engine->resize(subnet, bit_rate, extra) : E_NOTIMPL;
}

} // namespace onchannel
