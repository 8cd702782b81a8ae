// The module's link to the event log: found through the server when the module is initialised, dropped when
// it terminates. While no event log is attached the module logs nothing.
//
// attach and detach run only in the module's Initialize and Terminate, when no work of the module runs, so
// the pointers they write are read elsewhere without a lock.
#pragma once

#include <modulekit/event_log_interface.h>
#include <modulekit/server_interfaces.h>
#include <win/servprov.h>

namespace krx::log {

// Takes the server's service provider from the site (its object service) and asks it for the event-log
// service. Without a provider nothing is kept; without the service the provider is kept and the log stays
// null. Whatever was attached before is detached first. Never throws.
void attach(IServiceSite* site) noexcept;

// Releases the event log, then the service provider; both are null afterwards.
void detach() noexcept;

// What attach keeps, without a reference for the caller; null when none.
IEventLog* event_log() noexcept;
IServiceProvider* service_provider() noexcept;

} // namespace krx::log
