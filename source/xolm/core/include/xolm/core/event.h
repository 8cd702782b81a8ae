// tarnwick::event: the base of every queued event of the module. Events are built under the model lock and
// run later on the thread pool without it. Every live event counts in the outstanding event count; the
// drained event is set while the count is 0, and the manager's stop waits on it.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace tarnwick {

class event {
public:
    virtual ~event();
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    // Delivers the event; runs on a thread-pool thread.
    virtual void run() = 0;

protected:
    event() noexcept;
};

// Counts a live event that is not an event object (a queued connection-point delivery): begin when it is
// made, end when it is gone; Count of IConnectionPointImpl::post.
struct live_event_count {
    static void begin() noexcept;
    static void end() noexcept;
};

// Runs the event on the thread pool and destroys it there: errors of the error hierarchy thrown by run end
// its delivery and are dropped, other exceptions pass. An event the pool refuses is destroyed at once and
// never delivered.
void queue(std::unique_ptr<event> queued) noexcept;

// Events alive now.
std::int32_t outstanding_events() noexcept;
// Waits until no event is alive; false when the time ran out first (INFINITE waits without a limit).
bool wait_for_drained(DWORD milliseconds);

// Builds the event T(arguments...) under the caller's model lock and queues it.
template <class T, class... Arguments>
void fire(Arguments&&... arguments) {
    queue(std::make_unique<T>(std::forward<Arguments>(arguments)...));
}

} // namespace tarnwick
