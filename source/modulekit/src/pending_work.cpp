#include <modulekit/pending_work.h>

#include <foundation/win32/error.h>
#include <modulekit/win32_event.h>
#include <win/synch.h>

#include <cassert>

namespace {

struct state {
    state() {
        InitializeCriticalSection(&lock);
        idle.create(nullptr, TRUE, TRUE, nullptr);
    }

    // Held across each change of the count and the event change that goes with it.
    CRITICAL_SECTION lock;
    LONG volatile pending = 0;
    win32::event idle;
};

// Never destroyed: a module is never unloaded, and work items may still end on pool threads while the
// process exits.
state& the_state() {
    static state* s = new state;
    return *s;
}

// The idle event exists from module load on.
[[maybe_unused]] const bool created_at_load = (the_state(), true);

class locked {
public:
    explicit locked(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~locked() { LeaveCriticalSection(&m_section); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

namespace krx {

void pending_work_counter::increment() {
    state& s = the_state();
    locked guard(s.lock);
    if (InterlockedIncrement(&s.pending) == 1)
        ResetEvent(s.idle);
}

void pending_work_counter::decrement() {
    state& s = the_state();
    locked guard(s.lock);
    LONG left = InterlockedDecrement(&s.pending);
    assert(left >= 0 && "a work item ended that never started");
    if (left == 0)
        SetEvent(s.idle);
}

LONG pending_work_counter::count() {
    return InterlockedCompareExchange(&the_state().pending, 0, 0);
}

HANDLE pending_work_counter::idle_event() {
    return the_state().idle;
}

bool pending_work_counter::wait_until_idle(DWORD milliseconds) {
    switch (WaitForSingleObject(the_state().idle, milliseconds)) {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_TIMEOUT:
        return false;
    default:
        win32::raise(GetLastError());
    }
}

} // namespace krx
