// The class ids of the SNMP modem driver's device objects (mibdevice::CLSID_Qx520LUnit and the others), the
// manager's and the status event filter's, from their entries in the interface files.
#pragma once

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>
