// Critical sections: a mutex with an owner and a recursion count.
#include <krx/platform/blocking.h>
#include <win/synch.h>
#include <win/thread.h>

namespace {

// Tries a few times before the thread counts as blocked.
constexpr int spin_tries = 64;

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->OwningThread.store(0, std::memory_order_relaxed);
    section->RecursionCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    const DWORD self = GetCurrentThreadId();
    if (section->OwningThread.load(std::memory_order_relaxed) == self) {
        ++section->RecursionCount;
        return;
    }
    bool locked = false;
    for (int i = 0; i < spin_tries && !locked; ++i)
        locked = section->Lock.try_lock();
    if (!locked) {
        krx::platform::blocking_region blocking;
        section->Lock.lock();
    }
    section->OwningThread.store(self, std::memory_order_relaxed);
    section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    const DWORD self = GetCurrentThreadId();
    if (section->OwningThread.load(std::memory_order_relaxed) == self) {
        ++section->RecursionCount;
        return TRUE;
    }
    if (!section->Lock.try_lock())
        return FALSE;
    section->OwningThread.store(self, std::memory_order_relaxed);
    section->RecursionCount = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // Leaving a section the thread does not hold is a fault of the caller; it changes nothing.
    if (section->OwningThread.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    if (--section->RecursionCount == 0) {
        section->OwningThread.store(0, std::memory_order_relaxed);
        section->Lock.unlock();
    }
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}
