// The event log as its clients see it: its type library id, the event kinds it records about itself and
// its access rights, with its interfaces (generated): logging and reading events (IEventLog,
// IEventLogService, IEventLogService2), views with filters (IEventLogView), enumerators (IEnumEvent), the
// plug-in filters a view creates (IEventFilter), a view's live notifications (IEventLogViewEvents), and
// the access control of the log (ISecureObject2), with the records they carry. Memory handed out in the
// records is task memory that the caller frees (CoTaskMemFree); monikers handed out carry a reference.
#pragma once

#include <modulekit/event_log_interface.h>
#include <system/event_filter.h>
#include <system/krx.h>

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/security.h>
#include <win/time.h>
#include <win/unknwn.h>

// Event kinds that the log records about itself (source "Server", no moniker, no SID).
// No data.
// Data: the SERVICE_DEACTIVATE_REASON as a little-endian u32.

// Rights of the event log; generic rights map onto them by the log's generic mapping.
inline constexpr ACCESS_MASK EVENTLOG_READ_EVENTS = 0x0001;
inline constexpr ACCESS_MASK EVENTLOG_GET_EVENT = 0x0002;
inline constexpr ACCESS_MASK EVENTLOG_LOG_EVENT = 0x0004;
inline constexpr ACCESS_MASK EVENTLOG_RESERVED_RIGHT = 0x0008;
