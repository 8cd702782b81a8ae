// The queued connection point of the module's event sources: firing never calls a sink; post queues one
// thread-pool work item per connected sink, each counted as a live event of the module, so that the
// manager's stop waits until every delivery has run. A sink whose call fails is dropped by its cookie
// (while the cookie still names that connection); advise, unadvise, enumeration and posting take T's
// object lock, the module-wide lock for CComObjectRootGlobalCS objects, which a poster may already hold.
#pragma once

#include <xolm/core/event.h>

#include <win/ocidl.h>

#include <new>
#include <utility>

namespace pel {

template <class T, const IID* piid>
class queued_connection_point : public IConnectionPointImpl<T, piid> {
protected:
    // Queues call(Sink*) -> HRESULT to each sink connected now. The call owns its arguments (interface
    // pointers as com_ptr) and is shared by the deliveries; it is destroyed with the last one. A point
    // without sinks destroys it here and counts no live event. Throws std::bad_alloc when the call cannot
    // be stored (nothing queued).
    template <class Sink, class Call>
    void post(Call&& call) {
        HRESULT hr = IConnectionPointImpl<T, piid>::template post<Sink, tarnwick::live_event_count>(
            std::forward<Call>(call));
        if (hr == E_OUTOFMEMORY)
            throw std::bad_alloc();
    }
};

} // namespace pel
