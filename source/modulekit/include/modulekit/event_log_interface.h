// The event log as a module reaches it: the service id under which the server's service provider hands it
// out, and its writing interface. The event-log module's own header (system/event_log.h) builds its other
// interfaces on this declaration, so a module's calls through krx::log land in the real LogEvent.
#pragma once

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/unknwn.h>

struct SID; // the platform's security header declares it; a module passes pointers only

// The event-log module's class, which is also its service id at the server's service provider.
inline constexpr CLSID CLSID_EventLogService = {
    0x06B6C627, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

inline constexpr IID IID_IEventLog = {
    0xE7F53850, 0x0DE1, 0x48D8, {0xA9, 0xB0, 0xED, 0x3B, 0xE5, 0xD5, 0x4D, 0x62}};

struct IEventLog : IUnknown {
    // Stores one event of kind Kind with Size bytes of Data, stamped with a new instance number and the
    // current UTC time. Source, Moniker and Sid may be null; all arguments stay the caller's. Size above
    // 0xFFFE: E_INVALIDARG.
    virtual HRESULT LogEvent(REFGUID Kind, ULONG Size, BYTE* Data, LPWSTR Source, IMoniker* Moniker,
                             SID* Sid) = 0;

protected:
    ~IEventLog() = default;
};

KRX_UUID(IEventLog, IID_IEventLog)
