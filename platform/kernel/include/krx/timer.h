// The timer library: one-shot and periodic timers whose callbacks run on thread-pool threads.
#pragma once

#include <win/guid.h>
#include <win/unknwn.h>

inline constexpr IID IID_IKrxTimerCallback = krx::guid("5E0D7CD9-AA9A-4B46-B11B-6D81EC76F06F");

struct IKrxTimerCallback : IUnknown {
    // Called on a thread-pool thread with the id the timer was created with. Calls of a periodic timer may
    // overlap when one takes longer than the period. The result is not used.
    virtual HRESULT OnTimer(ULONG id) = 0;

protected:
    ~IKrxTimerCallback() = default;
};

namespace krx::timer {

// Timers are named by (id, callback). create arms the timer to fire `milliseconds` from now, once or every
// period; for a pair that exists it re-arms it (a firing of the old arming that has not begun is dropped).
// The library holds a reference on the callback until the timer is cleared or its one firing has run.
// E_POINTER for a null callback, E_INVALIDARG for a periodic timer of 0 ms.
HRESULT create(ULONG id, IKrxTimerCallback* callback, ULONG milliseconds, bool periodic);

// Disarms the timer. On return no call of it runs (except the calling one, when called from inside it) and
// none begins later, so the callback may go away. It waits for a call under way: never call it while
// holding a lock that the callback takes. S_FALSE when no such timer exists.
HRESULT clear(ULONG id, IKrxTimerCallback* callback);

// start and stop switch the service as a whole on and off (not counted; off at first, so timers of a
// process fire only after its first start). stop keeps every timer armed and its due time running; a timer
// that fell due while stopped fires once at the next start, and a periodic one keeps its period from there.
// A firing queued before stop and not yet begun is held the same way; a call under way is not waited for.
HRESULT start();
HRESULT stop();

} // namespace krx::timer
