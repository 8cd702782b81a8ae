// Where an in-band subnet hands its uplink to the switch engine: a home switch (forced or not) and a manual
// resize. The engine installs itself when it starts; without it the requests answer E_NOTIMPL.
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <win/types.h>
#include <win/unknwn.h>

namespace onchannel {

class uplink_switches {
public:
    virtual ~uplink_switches() = default;
    // A one-channel home switch of the subnet (its IUnknown).
    virtual HRESULT home(IUnknown* subnet, bool forced) = 0;
    // A manual switch of the subnet to the bit rate, with the extra when given.
    virtual HRESULT resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) = 0;
};

// The installed engine (not owned), or null to remove it; a removal waits for the calls under way.
void install_uplink_switches(uplink_switches* engine) noexcept;

HRESULT switch_home(IUnknown* subnet, bool forced) noexcept;
HRESULT switch_resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) noexcept;

} // namespace onchannel
