// The event log as a module reaches it: the service id under which the server's service provider hands it
// out, and its writing interface IEventLog (generated with the service-module contract).
#pragma once

#include <modulekit/service_contract.h>

#include <krx/com/uuid.h>

// The event-log module's class, which is also its service id at the server's service provider.
inline constexpr CLSID CLSID_EventLogService = {
    0x06B6C627, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
