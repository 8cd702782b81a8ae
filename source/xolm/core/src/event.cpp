#include <xolm/core/event.h>

#include <foundation/error.h>
#include <win/synch.h>
#include <win/threadpool.h>

#include <mutex>

namespace tarnwick {

namespace {

// The count and the drained event change together under one small lock: otherwise a thread that takes
// the count to 0 could set the event after another thread had taken it to 1 and reset it, and the manager
// would stop while an event still lives.
struct live_events {
    std::mutex lock;
    std::int32_t count = 0;
    HANDLE drained = CreateEventW(nullptr, TRUE, TRUE, nullptr);
};

live_events& live() noexcept {
    static live_events* state = new live_events; // never destroyed: events may outlive static clean-up
    return *state;
}

DWORD event_work_item(void* argument) {
    std::unique_ptr<event> delivered(static_cast<event*>(argument));
    try {
        delivered->run();
    } catch (const error&) {
    }
    return 0;
}

} // namespace

void live_event_count::begin() noexcept {
    live_events& state = live();
    std::lock_guard<std::mutex> hold(state.lock);
    if (++state.count == 1)
        ResetEvent(state.drained);
}

void live_event_count::end() noexcept {
    live_events& state = live();
    std::lock_guard<std::mutex> hold(state.lock);
    if (--state.count == 0)
        SetEvent(state.drained);
}

event::event() noexcept {
    live_event_count::begin();
}

event::~event() {
    live_event_count::end();
}

void queue(std::unique_ptr<event> queued) noexcept {
    if (QueueUserWorkItem(event_work_item, queued.get(), WT_EXECUTEDEFAULT))
        queued.release();
}

std::int32_t outstanding_events() noexcept {
    live_events& state = live();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.count;
}

bool wait_for_drained(DWORD milliseconds) {
    return WaitForSingleObject(live().drained, milliseconds) == WAIT_OBJECT_0;
}

} // namespace tarnwick
