// The clock and the waits that transfers run on. Tests install their own, so that pacing and minutes of
// silence pass without waiting in real time; everything else leaves the system's in place.
#pragma once

#include <flowcast2/flowcast2.h>

#include <win/types.h>

#include <cstdint>

namespace flowcast2 {

// Called from the transfers' threads, several at once.
class KRX_FLOWCAST2_EXPORT timing {
public:
    virtual ~timing();

    // A steady counter and its ticks per second.
    virtual std::uint64_t counter() = 0;
    virtual std::uint64_t frequency() = 0;

    // Waits until the cancel event or the socket's event is signalled, for at most milliseconds:
    // WAIT_OBJECT_0 (cancel), WAIT_OBJECT_0 + 1 (socket), WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD wait_receive(HANDLE cancel_event, HANDLE socket_event, DWORD milliseconds) = 0;
    // Waits on the cancel event alone: WAIT_OBJECT_0 when it is signalled, WAIT_TIMEOUT when the time is
    // up, or WAIT_FAILED.
    virtual DWORD wait_pause(HANDLE cancel_event, DWORD milliseconds) = 0;
};

// Transfers started after the call run on this timing (null: the system's performance counter and waits).
// The caller keeps it alive until those transfers have ended and it is replaced.
KRX_FLOWCAST2_EXPORT void set_timing(timing* replacement);

} // namespace flowcast2
