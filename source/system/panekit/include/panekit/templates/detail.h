// What the templates share: the includes, the deliverable's own module, a work item's stored
// arguments and the firing over a connection point's sinks.
#pragma once

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/debug.h>
#include <win/ocidl.h>
#include <win/synch.h>
#include <win/winuser.h>

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace panekit::templates_detail {

// The stored form of an argument a work item copies: interface pointers with a reference, the rest by
// value.
template <class A>
struct stored {
    using type = std::decay_t<A>;
};
template <class I>
requires std::is_base_of_v<IUnknown, I>
struct stored<I*> {
    using type = krx::com::com_ptr<I>;
};
template <class A>
using stored_t = typename stored<std::decay_t<A>>::type;

// Calls sink->method for every connected sink of a point, in array order. A sink that does not answer the
// event interface raises com::error and ends the firing; the sinks' own answers are ignored.
template <class Sink, class Point, class Call>
void fire_each(Point& point, const IID& iid, Call&& call) {
    for (krx::com::held_connection& connection : point.connections()) {
        krx::com::com_ptr<Sink> sink;
        com::check(connection.sink->QueryInterface(iid, sink.put_void()));
        call(sink.get());
    }
}

// The lock of a small object that many live at once (a server event sink): one byte, spun on. Held only
// over a few assignments, never while another is taken.
class small_lock {
public:
    void lock() noexcept {
        while (m_busy.test_and_set(std::memory_order_acquire))
            sched_yield();
    }
    void unlock() noexcept { m_busy.clear(std::memory_order_release); }

private:
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

} // namespace panekit::templates_detail
