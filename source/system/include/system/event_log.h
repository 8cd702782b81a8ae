// The event log's interfaces as its clients see them: logging and reading events (IEventLog,
// IEventLogService, IEventLogService2), views with filters (IEventLogView), enumerators (IEnumEvent), the
// plug-in filters a view creates (IEventFilter), a view's live notifications (IEventLogViewEvents), and
// the access control of the log (ISecureObject2), with the records they carry. Memory handed out in the
// records is task memory that the caller frees (CoTaskMemFree); monikers handed out carry a reference.
#pragma once

#include <modulekit/event_log_interface.h>
#include <system/event_record.h>

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/security.h>
#include <win/time.h>
#include <win/unknwn.h>

inline constexpr GUID LIBID_TarnwickEventLogService = {
    0x06B6C624, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEventLogService = {
    0x06B6C628, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEventLogService2 = {
    0x36B3BD88, 0x9C55, 0x11D3, {0xB1, 0x10, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEventLogView = {
    0x36B3BD89, 0x9C55, 0x11D3, {0xB1, 0x10, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEnumEvent = {
    0x06B6C62A, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEventFilter = {
    0x06B6C641, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IEventLogViewEvents = {
    0x0789197A, 0x3D6E, 0x4EC6, {0x88, 0x0E, 0x46, 0x3C, 0xC9, 0xCC, 0xE3, 0x2C}};
inline constexpr IID IID_ISecureObject2 = {
    0x06B6C5E8, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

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

// A selection of events by time (both ends included). The kinds are accepted and not applied.
struct _ENUMEVENT {
    UINT nGuids;
    GUID* pGuids;
    SYSTEMTIME Start;
    SYSTEMTIME End;
};

struct _GUIDARRAY {
    ULONG Count;
    GUID* Items;
};

// Events whose kind is (Invert 0) or is not (Invert non-zero) in Guids; an empty list passes every event.
struct _TYPEFILTER {
    LONG Invert;
    _GUIDARRAY Guids;
};

struct _MONIKERARRAY {
    ULONG Count;
    IMoniker** Items;
};

// Events whose source moniker equals (Invert 0) or does not equal (Invert non-zero) one of Monikers; an
// empty list passes every event, a non-empty one never passes an event without a moniker.
struct _SOURCEFILTER {
    LONG Invert;
    _MONIKERARRAY Monikers;
};

struct IEnumEvent;
struct IEventLogView;

struct IEventLogService : IEventLog {
    // Not implemented: E_NOTIMPL, nothing changes.
    virtual HRESULT ClearEvents(ULONG guidCount, GUID* guidFilter) = 0;
    virtual HRESULT ClearEventsBefore(ULONG guidCount, GUID* guidFilter, SYSTEMTIME* pTime) = 0;
    virtual HRESULT CompactEvent(ULONG Instance) = 0;
    virtual HRESULT CountEvents(_ENUMEVENT* lpEnumEvent, ULONG* pulCount) = 0;
    // The event with that instance number; E_FAIL when the log no longer holds it or never gave it out.
    virtual HRESULT GetEvent(ULONG Instance, _EVENT* pevent) = 0;
    // An enumerator from the first event not earlier than Start to the last not later than End.
    virtual HRESULT EnumerateEvents(_ENUMEVENT* lpEnumEvent, IEnumEvent** ppenum) = 0;

protected:
    ~IEventLogService() = default;
};

struct IEventLogService2 : IEventLogService {
    // A new view with default filters, each call its own.
    virtual HRESULT CreateView(IEventLogView** ppView) = 0;
    virtual HRESULT QueryConduitView(IEventLogView** ppView) = 0;

protected:
    ~IEventLogService2() = default;
};

// A filter plug-in that a view creates by class id.
struct IEventFilter : IUnknown {
    virtual HRESULT EnumerateSupportedEvents(IEnumGUID** ppenum) = 0;
    virtual HRESULT FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) = 0;
    virtual HRESULT Duplicate(REFIID riid, void** ppvObject) = 0;

protected:
    ~IEventFilter() = default;
};

// A reader's window on the log: filters, a count of the events that pass them, enumerators over them. Its
// connection point for IEventLogViewEvents tells subscribers of new events that pass.
struct IEventLogView : IUnknown {
    virtual HRESULT SetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) = 0;
    virtual HRESULT GetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) = 0;
    // The display flag is kept for the client and takes no part in matching.
    virtual HRESULT SetDisplay(LONG newVal) = 0;
    virtual HRESULT GetDisplay(LONG* pVal) = 0;
    virtual HRESULT SetInvertFilter(IUnknown* punk, LONG newVal) = 0;
    virtual HRESULT GetInvertFilter(IUnknown* punk, LONG* pVal) = 0;
    virtual HRESULT CreateFilter(REFCLSID rclsid, IUnknown** ppunk) = 0;
    virtual HRESULT RemoveFilter(IUnknown* ppunk) = 0;
    virtual HRESULT ResetFilters() = 0;
    virtual HRESULT EnumFilters(IEnumUnknown** ppenum) = 0;
    virtual HRESULT GetEvent(ULONG Instance, _EVENT* pevent) = 0;
    virtual HRESULT CountEvents(LONG* ulCount) = 0;
    virtual HRESULT EnumEvents(IEnumEvent** ppenum) = 0;
    // The account name (without domain) of a SID, in task memory.
    virtual HRESULT GetUserNameFromSid(BYTE* psid, ULONG sidlen, LPWSTR* lpp_name) = 0;
    virtual HRESULT SetTypesFilter(_TYPEFILTER* pFilterType) = 0;
    virtual HRESULT GetTypesFilter(_TYPEFILTER* pFilterType) = 0;
    virtual HRESULT SetSourcesFilter(_SOURCEFILTER* pFilterSource) = 0;
    virtual HRESULT GetSourcesFilter(_SOURCEFILTER* pFilterSource) = 0;

protected:
    ~IEventLogView() = default;
};

// Forward only: Reset and Clone are not implemented. After the log starts a new segment file an
// enumerator fails with "The event index is no longer valid."; the client takes a new one.
struct IEnumEvent : IUnknown {
    // S_OK when celt events were returned, S_FALSE when fewer.
    virtual HRESULT Next(ULONG celt, _EVENT* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumEvent** ppenum) = 0;

protected:
    ~IEnumEvent() = default;
};

// The outgoing interface of a view: the instance number of a new event that passes the view's filters.
// Calls come from thread-pool threads, in no guaranteed order; a failed call ends the subscription.
struct IEventLogViewEvents : IUnknown {
    virtual HRESULT EventLogged(ULONG Instance) = 0;

protected:
    ~IEventLogViewEvents() = default;
};

// Access control of an object by a self-relative security descriptor.
struct ISecureObject2 : IUnknown {
    // Sets the whole descriptor of an object that has none yet; E_UNEXPECTED when it has one. A non-zero
    // Flags is not supported (E_NOTIMPL).
    virtual HRESULT ReplaceSecurity(ULONG Flags, SECURITY_INFORMATION Info, BYTE* Descriptor, ULONG Length) = 0;
    // The parts named by Info into Buffer; a short buffer sets *Needed and fails with
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
    virtual HRESULT GetSecurity(SECURITY_INFORMATION Info, BYTE* Buffer, ULONG Size, ULONG* Needed) = 0;
    // Changes the parts named by Info and stores the result. A non-zero Reserved gives E_UNEXPECTED.
    virtual HRESULT SetSecurity(SECURITY_INFORMATION Info, BYTE* Descriptor, ULONG Length, ULONG Reserved) = 0;

protected:
    ~ISecureObject2() = default;
};

KRX_UUID(IEventLogService, IID_IEventLogService)
KRX_UUID(IEventLogService2, IID_IEventLogService2)
KRX_UUID(IEventLogView, IID_IEventLogView)
KRX_UUID(IEnumEvent, IID_IEnumEvent)
KRX_UUID(IEventFilter, IID_IEventFilter)
KRX_UUID(IEventLogViewEvents, IID_IEventLogViewEvents)
KRX_UUID(ISecureObject2, IID_ISecureObject2)
