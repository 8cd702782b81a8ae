// The model lock: one recursive lock of the whole module that guards every node, transponder and device
// object, the global lists and the receiver registry. Taken before the timer lock; the timer thread never
// takes it. Code that waits on the network leaves it and looks its objects up again by key afterwards.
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
