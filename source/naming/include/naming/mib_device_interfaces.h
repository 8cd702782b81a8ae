// The SNMP modem moniker's class ids. Its interfaces come from the driver's interface files: its binding
// data (IMibDeviceMoniker), the creation interface of its class object (IMibDeviceMonikerFactory), and the
// binder of the SNMP modem driver's manager that binds it back (IMibDeviceBinder). The kinds: 0 unit,
// 1 modulator, 2 demodulator, 3 up-converter, 4 down-converter; the address is the unit's IPv4 address,
// first number in the highest byte.
#pragma once

#include <MibDevice/mib_device_naming.h>

#include <win/types.h>

// The driver's manager class CLSID_MibDeviceManager, the service id under which the object service hands out
// IMibDeviceBinder, and the moniker class CLSID_MibDeviceMoniker come from their class entries in the
// driver's mib_device_naming.idl.
