// The clock and the waits of a transfer: the one seam through which tests run transfers on a clock of
// their own instead of waiting in real time.
#pragma once

#include <win/types.h>

#include <cstdint>

namespace flow_cast {

class timing {
public:
    virtual ~timing() = default;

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

// The performance counter and the platform's waits.
timing& system_timing();

} // namespace flow_cast
