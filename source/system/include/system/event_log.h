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

inline constexpr GUID LIBID_TarnwickEventLogService = {
    0x06B6C624, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

// Event kinds that the log records about itself (source "Server", no moniker, no SID).
// No data.
inline constexpr GUID EVENTID_event_log_started = {
    0xE8ABE081, 0x0A40, 0x11D4, {0xB1, 0x38, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
// Data: the SERVICE_DEACTIVATE_REASON as a little-endian u32.
inline constexpr GUID EVENTID_server_activated = {
    0x6ED234C3, 0x3718, 0x4ACE, {0x87, 0x6B, 0x09, 0xF6, 0xE8, 0xAC, 0x86, 0x25}};
inline constexpr GUID EVENTID_server_deactivated = {
    0x22B6B5F9, 0x5424, 0x4A14, {0x8C, 0x22, 0xDD, 0x50, 0x51, 0x8C, 0xDC, 0x6A}};

// Rights of the event log; generic rights map onto them by the log's generic mapping.
inline constexpr ACCESS_MASK EVENTLOG_READ_EVENTS = 0x0001;
inline constexpr ACCESS_MASK EVENTLOG_GET_EVENT = 0x0002;
inline constexpr ACCESS_MASK EVENTLOG_LOG_EVENT = 0x0004;
inline constexpr ACCESS_MASK EVENTLOG_RESERVED_RIGHT = 0x0008;
