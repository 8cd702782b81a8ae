// The event log as a module reaches it: the service id under which the server's service provider hands it
// out and the identity of its interface. The event-log service declares the interface with its writing
// calls; this declaration gives only what finding and releasing the log needs, and gives way to that one.
#pragma once

#include <krx/com/uuid.h>
#include <win/unknwn.h>

// The event-log module's class, which is also its service id at the server's service provider.
inline constexpr CLSID CLSID_EventLogService = {
    0x06B6C627, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

inline constexpr IID IID_IEventLog = {
    0xE7F53850, 0x0DE1, 0x48D8, {0xA9, 0xB0, 0xED, 0x3B, 0xE5, 0xD5, 0x4D, 0x62}};

struct IEventLog : IUnknown {
protected:
    ~IEventLog() = default;
};

KRX_UUID(IEventLog, IID_IEventLog)
