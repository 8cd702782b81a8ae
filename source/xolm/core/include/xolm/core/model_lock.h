// The model lock: one recursive lock of the whole module that guards every node, transponder and device
// object, the global lists and the receiver registry. Taken before the timer lock; the timer thread never
// takes it. Code that waits on the network leaves it and looks its objects up again by key afterwards.
//
// The module's lock order, outermost first:
//   1. the module-wide object lock of the COM objects (ObjectLock on a CComObjectRootGlobalCS object);
//   2. the model lock;
//   3. the timer lock, and the leaf locks of single objects (a class_lock, a sink list's mutex).
// Nothing that holds the model lock takes the module-wide lock: not directly, not by making, binding or
// releasing the last reference of a COM object of the module, and not by firing one of its connection
// points (posting reads the sinks under the module-wide lock). Events are fired, and other modules'
// objects called, with neither lock held.
#pragma once

#include <win/synch.h>

namespace tarnwick {

CRITICAL_SECTION& model_lock() noexcept;

// Holds the model lock for its lifetime.
class model_guard {
public:
    model_guard() noexcept { EnterCriticalSection(&model_lock()); }
    ~model_guard() { LeaveCriticalSection(&model_lock()); }
    model_guard(const model_guard&) = delete;
    model_guard& operator=(const model_guard&) = delete;
};

} // namespace tarnwick
