// The SNMP modem moniker's class ids. Its interfaces come from the driver's interface files: its binding
// data (IMibDeviceMoniker), the creation interface of its class object (IMibDeviceMonikerFactory), and the
// binder of the SNMP modem driver's manager that binds it back (IMibDeviceBinder). The kinds: 0 unit,
// 1 modulator, 2 demodulator, 3 up-converter, 4 down-converter; the address is the unit's IPv4 address,
// first number in the highest byte.
#pragma once

#include <MibDevice/mib_device_naming.h>

#include <win/types.h>

// The driver's manager class CLSID_MibDeviceManager, the service id under which the object service hands out
// IMibDeviceBinder, comes from its class entry in the driver's mib_device_naming.idl.
inline constexpr CLSID CLSID_MibDeviceMoniker = {
    0x0277C43A, 0xA2D7, 0x4DA3, {0x8C, 0xE6, 0xD0, 0x82, 0x0D, 0x7A, 0xE9, 0x1C}};
