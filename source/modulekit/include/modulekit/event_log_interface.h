// The event log as a module reaches it: the service id under which the server's service provider hands it
// out (CLSID_EventLogService, the event-log module's class) and its writing interface IEventLog, both
// generated with the service-module contract.
#pragma once

#include <modulekit/service_contract.h>

#include <krx/com/uuid.h>
