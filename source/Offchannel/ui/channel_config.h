// The page's copy of one modulator's out-of-band configuration, and the channel dialog that edits a copy
// of it.
#pragma once

#include <Offchannel/offchannel.h>

#include <krx/com/ptr.h>
#include <win/types.h>

#include <cstdint>
#include <vector>

namespace offchannel_console {

struct channel_config {
    bool enabled = false;
    krx::com::com_ptr<IKwsModulator> modulator;
    std::int32_t bit_rate = 0;
    std::int16_t power = 0;
    std::vector<BYTE> extra;

    // The record borrowing this item's modulator and extra block.
    OBS_CHANNEL_CONFIG record() const {
        OBS_CHANNEL_CONFIG r{};
        r.Enabled = enabled ? 1 : 0;
        r.Modulator = modulator.get();
        r.BitRate = bit_rate;
        r.Power = power;
        r.Extra.Size = static_cast<ULONG>(extra.size());
        r.Extra.Data = extra.empty() ? nullptr : const_cast<BYTE*>(extra.data());
        return r;
    }
};

// Dialog 103 over a copy of config, owned by owner: true on OK, config then holding the edited copy;
// config unchanged on Cancel.
bool edit_channel(HWND owner, channel_config& config);

} // namespace offchannel_console
