// The module's link to the event log: found through the server when the module is initialised, dropped when
// it terminates. While no event log is attached the module logs nothing.
//
// attach and detach run only in the module's Initialize and Terminate, when no work of the module runs, so
// the pointers they write are read elsewhere without a lock.
#pragma once

#include <modulekit/event_log_interface.h>
#include <modulekit/server_interfaces.h>
#include <win/servprov.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krx::log {

// Takes the server's service provider from the site (its object service) and asks it for the event-log
// service. Without a provider nothing is kept; without the service the provider is kept and the log stays
// null. Whatever was attached before is detached first. Never throws.
void attach(IServiceSite* site) noexcept;

// Releases the event log, then the service provider; both are null afterwards.
void detach() noexcept;

// Writes one event to the attached event log, with nothing attached does nothing: kind, the first
// max_data bytes of data at most (1024 unless the event's kind allows more), the source text (may be null),
// the moniker of source (none when it has no IMonikerSource or gives none) and, when with_caller is set and
// the call runs for a remote client, that client's user SID. The log's result is not looked at; never throws.
void post_event(const GUID& kind, const void* data, std::size_t size, bool with_caller, IUnknown* source,
                const WCHAR* text, std::size_t max_data = 1024) noexcept;

// As post_event, and gives the log's result: S_OK when no event log is attached, else what LogEvent
// returned, or the failure of building the event. Never throws.
HRESULT log_event(const GUID& kind, const void* data, std::size_t size, bool with_caller, IUnknown* source,
                  const WCHAR* text, std::size_t max_data = 1024) noexcept;

// The SID of the remote client the calling thread serves, as bytes; empty when the call is not a remote
// client's or its token cannot be read. For events logged later, on another thread.
std::vector<std::uint8_t> caller_sid() noexcept;

// What attach keeps, without a reference for the caller; null when none.
IEventLog* event_log() noexcept;
IServiceProvider* service_provider() noexcept;

} // namespace krx::log
