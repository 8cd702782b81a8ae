// What the uplink switch commands of a subnet's in-band part take from it: the extension, and the
// current bit rate, extra block and remote modulator of its state copy.
#pragma once

#include <inband/inband_subnet.h>
#include <win/types.h>

#include <vector>

namespace onchannel_console {

class uplink {
public:
    // The extension; bad_pointer without one.
    virtual IOnchannelSubnet* extension() const = 0;
    virtual LONG bit_rate() const noexcept = 0;
    virtual const std::vector<BYTE>& extra() const noexcept = 0;
    virtual IKwsIbModulator* remote_modulator() const noexcept = 0;

protected:
    ~uplink() = default;
};

// The switch commands, each with its own questions, the progress dialog while the switch runs, and its
// failures in a box owned by owner.
void resize_uplink(const uplink& source, HWND owner);
void revert_uplink(const uplink& source, HWND owner);
void reset_uplink(const uplink& source, HWND owner);

} // namespace onchannel_console
