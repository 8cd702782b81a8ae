// The RT3180 unit's modulator and demodulator until their own objects take over: a device object with the
// alarm status, its events and its device moniker, following its unit's liveness and counts. It keeps no
// settings of its own; its parameter access is the unit's (device_host).
#pragma once

#include <xolm/devices/rt3180_devices.h>

#include <string_view>

namespace pel::rt3180 {

device_ref create_stand_in_device(device_host& host, std::u16string_view name, std::uint32_t device_address);

} // namespace pel::rt3180
