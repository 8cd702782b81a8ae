// The module's pending work: a count of the work items started and not yet finished, and an idle event that
// is signalled exactly while the count is 0. A module that stops first stops starting work, then waits
// until it is idle. Both exist from module load on and are shared by all threads.
//
// Each change of the count and the matching change of the event are made together under one short lock, so
// the event never shows idle while an item runs, nor busy when none does, however increments and
// decrements of different threads interleave.
#pragma once

#include <win/types.h>

namespace krx {

class pending_work_counter {
public:
    // A work item starts; the first one resets the idle event.
    static void increment();
    // A work item ends; the last one sets the idle event.
    static void decrement();

    static LONG count();

    // The manual-reset idle event; owned by the module, never to be closed or changed by callers.
    static HANDLE idle_event();

    // Waits until no work is pending: true, or false when the time-out passes first; a failed wait throws
    // win32::error.
    static bool wait_until_idle(DWORD milliseconds = INFINITE);

    pending_work_counter() = delete;
};

// One pending work item for as long as the object lives.
class pending_work_item {
public:
    pending_work_item() { pending_work_counter::increment(); }
    ~pending_work_item() { pending_work_counter::decrement(); }
    pending_work_item(const pending_work_item&) = delete;
    pending_work_item& operator=(const pending_work_item&) = delete;
};

} // namespace krx
