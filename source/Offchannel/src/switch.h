// The switch execution: one or more channels moved to new settings, or back home, as one operation.
//
//   build (store lock) -> reserve and purge specific slots (no lock) -> lock all channels in one wait ->
//   type rule and prepare -> announce to the standby (kind 0) -> slots and power -> driver (ApplyChannels)
//   -> commit into the channels -> report to the standby (kind 1) -> event record -> end (always: busy
//   marks cleared, events fired, locks released, reservations freed).
#pragma once

#include "channel_store.h"

#include <Offchannel/offchannel.h>
#include <foundation/error.h>

#include <cstdint>
#include <memory>

namespace offchannel {

class COffchannelManager;

namespace pelp {
class requestor;
}

// The failures callers tell apart.
inline constexpr HRESULT E_OBS_DRIVER_FAILED = static_cast<HRESULT>(0x80041000);
inline constexpr HRESULT E_OBS_NO_SLOT = static_cast<HRESULT>(0x80041001);

// The kinds of the event records.
inline constexpr GUID switch_event_kind = EVENT_OffchannelSwitch;
inline constexpr GUID remote_switch_event_kind = EVENT_OffchannelRemoteSwitch;

struct not_configured_error : static_error_impl<not_configured_error> {
    static constexpr const WCHAR* text = u"modulator not configured for out of band switching";
};
struct cannot_switch_from_manual_error : static_error_impl<cannot_switch_from_manual_error> {
    static constexpr const WCHAR* text = u"cannot perform switch (modulator is currently in manual switch)";
};
struct cannot_switch_from_automatic_error : static_error_impl<cannot_switch_from_automatic_error> {
    static constexpr const WCHAR* text =
        u"cannot perform switch (modulator is currently in automatic switch)";
};
struct cannot_switch_from_scheduled_error : static_error_impl<cannot_switch_from_scheduled_error> {
    static constexpr const WCHAR* text =
        u"cannot perform switch (modulator is currently in scheduled switch)";
};
struct no_visible_bandwidth_error : static_error_impl<no_visible_bandwidth_error> {
    static constexpr const WCHAR* text = u"No visible bandwidth for involved devices.";
};

// Throws the type rule's error when a channel of type current may not take a switch of type requested.
void check_type_rule(std::int32_t current, std::int32_t requested);

// The frequency map cut to the restriction's ranges (ascending): clipped to the span from the first Base
// to the last Top, then every gap between two restriction ranges cut out.
std::vector<KWS_FREQ_RANGE> restrict_map(const std::vector<KWS_FREQ_RANGE>& map,
                                         const std::vector<KWS_FREQ_RANGE>& restriction);

// How a switch waits for its channels: a revert asked by the bandwidth manager never waits for a channel
// that another thread is switching.
enum class lock_wait { always, never };

// Runs the request through every phase; returns S_OK or the failure (with its error information set).
HRESULT execute_switch(COffchannelManager& manager, const OBS_CHANNEL_ARRAY& request, lock_wait wait);
// The remote switch of a requestor's items: each item's modulator found through the subnet manager, power
// computed, slots chosen by the bandwidth manager; the items settled and answered at the end, also after
// a failure while the steps are built.
HRESULT execute_remote_switch(COffchannelManager& manager, const std::shared_ptr<pelp::requestor>& requestor);

} // namespace offchannel
