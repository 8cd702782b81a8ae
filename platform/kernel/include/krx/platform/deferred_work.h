// Work that its caller means to run itself, queued on the thread pool only as a rescue.
#pragma once

#include <win/thread.h>
#include <win/types.h>

#include <cstdint>

namespace krx::platform {

// Queues function(context) on the thread pool without waking a thread for it: the calling thread means to
// run it itself after what it does now, taking it back with take_back_work. The pool runs it only when
// that thread blocks meanwhile (a wait of this layer or a blocking_region) or the item waits too long (a
// few tens of milliseconds). A ticket for take_back_work; 0 when it could not be queued (nothing ran).
std::uint64_t queue_deferred_work(LPTHREAD_START_ROUTINE function, PVOID context);
// Takes the item of ticket back from the pool unless a pool thread started it: true when taken (the
// caller then runs or drops it itself). Every ticket is to be given back so, by the thread that queued it.
bool take_back_work(std::uint64_t ticket);

} // namespace krx::platform
