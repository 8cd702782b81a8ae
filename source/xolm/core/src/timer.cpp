#include <xolm/core/timer.h>

#include <win/thread.h>
#include <win/threadpool.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarnwick::timer {

timer_event::timer_event(callback* target, std::uint32_t id) noexcept : m_callback(target), m_id(id) {
    m_callback->add_ref();
}

timer_event::~timer_event() {
    m_callback->release();
}

void timer_event::run() {
    m_callback->on_timer(m_id);
}

namespace {

// Leaves a critical section when it goes.
class section_guard {
public:
    explicit section_guard(CRITICAL_SECTION& section) noexcept : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~section_guard() { LeaveCriticalSection(&m_section); }
    section_guard(const section_guard&) = delete;
    section_guard& operator=(const section_guard&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

// Releases callbacks after the timer lock is left, so a callback that goes away may use the timers.
class release_later {
public:
    ~release_later() {
        for (callback* target : m_targets)
            target->release();
    }
    void add(callback* target) noexcept {
        try {
            m_targets.push_back(target);
        } catch (...) {
            target->release();
        }
    }

private:
    std::vector<callback*> m_targets;
};

} // namespace

timer_list::timer_list() noexcept {
    InitializeCriticalSection(&m_lock);
}

timer_list::~timer_list() {
    for (entry& armed : m_entries)
        armed.target->release();
    DeleteCriticalSection(&m_lock);
}

void timer_list::start(callback* target, std::uint32_t id, bool repeat, std::int64_t period,
                       std::int64_t now) {
    section_guard hold(m_lock);
    for (entry& armed : m_entries) {
        if (armed.target == target && armed.id == id) {
            armed.repeat = repeat;
            armed.start = now;
            armed.period = period;
            return;
        }
    }
    m_entries.push_back({now, period, target, repeat, id});
    target->add_ref();
}

void timer_list::add(callback* target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now) {
    section_guard hold(m_lock);
    m_entries.push_back({now, period, target, repeat, id});
    target->add_ref();
}

void timer_list::stop(callback* target, std::uint32_t id) noexcept {
    release_later released;
    section_guard hold(m_lock);
    auto at = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const entry& armed) { return armed.target == target && armed.id == id; });
    if (at == m_entries.end())
        return;
    released.add(at->target);
    m_entries.erase(at);
}

std::int64_t timer_list::pass(std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    for (std::size_t i = 0; i < m_entries.size();) {
        entry& armed = m_entries[i];
        if (now - armed.start < armed.period) {
            ++i;
            continue;
        }
        try {
            queue(std::make_unique<timer_event>(armed.target, armed.id));
        } catch (const std::bad_alloc&) {
            // The tick is lost; a periodic timer fires again one period later.
        }
        if (armed.repeat) {
            armed.start += armed.period;
            ++i;
        } else {
            released.add(armed.target);
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    std::int64_t next = wait_forever;
    for (const entry& armed : m_entries) {
        const std::int64_t remaining = std::max<std::int64_t>(armed.start + armed.period - now, 0);
        if (next == wait_forever || remaining < next)
            next = remaining;
    }
    return next;
}

std::size_t timer_list::size() const noexcept {
    section_guard hold(m_lock);
    return m_entries.size();
}

namespace {

std::int64_t counter_now() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counter_frequency() noexcept {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

struct service {
    timer_list timers;
    std::int64_t frequency = counter_frequency();
    CRITICAL_SECTION start_lock;
    int starts = 0;
    HANDLE stop_event = nullptr;
    HANDLE wake_event = nullptr;
    HANDLE thread = nullptr;

    service() noexcept { InitializeCriticalSection(&start_lock); }
};

service& the_service() noexcept {
    static service* created = new service; // never destroyed: timers may be used during static clean-up
    return *created;
}

std::int64_t ticks_of(std::uint32_t milliseconds) noexcept {
    return static_cast<std::int64_t>(milliseconds) * the_service().frequency / 1000;
}

// Rounds up, so the thread never wakes just before an entry is due and spins until it is.
DWORD milliseconds_of(std::int64_t ticks, std::int64_t frequency) noexcept {
    if (ticks == timer_list::wait_forever)
        return INFINITE;
    const std::int64_t milliseconds = (ticks * 1000 + frequency - 1) / frequency;
    return static_cast<DWORD>(std::min<std::int64_t>(milliseconds, INFINITE - 1));
}

thread_local bool t_timer_thread = false;

DWORD timer_thread(void*) {
    t_timer_thread = true;
    service& s = the_service();
    const HANDLE events[] = {s.stop_event, s.wake_event};
    for (;;) {
        const DWORD wait = milliseconds_of(s.timers.pass(counter_now()), s.frequency);
        if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0)
            return 0;
    }
}

} // namespace

bool on_timer_thread() noexcept {
    return t_timer_thread;
}

void start_thread() {
    service& s = the_service();
    section_guard hold(s.start_lock);
    if (s.starts++ > 0)
        return;
    s.frequency = counter_frequency();
    s.stop_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.thread = CreateThread(nullptr, 0, timer_thread, nullptr, 0, nullptr);
}

void stop_thread() {
    service& s = the_service();
    section_guard hold(s.start_lock);
    if (s.starts == 0 || --s.starts > 0)
        return;
    SetEvent(s.stop_event);
    if (s.thread) {
        WaitForSingleObject(s.thread, INFINITE);
        CloseHandle(s.thread);
    }
    CloseHandle(s.stop_event);
    CloseHandle(s.wake_event);
    s.thread = s.stop_event = s.wake_event = nullptr;
}

void wake() noexcept {
    service& s = the_service();
    section_guard hold(s.start_lock);
    if (s.wake_event)
        SetEvent(s.wake_event);
}

void start(callback* target, std::uint32_t id, bool repeat, std::uint32_t milliseconds) {
    the_service().timers.start(target, id, repeat, ticks_of(milliseconds), counter_now());
    wake();
}

void add(std::uint32_t id, callback* target, std::uint32_t milliseconds, bool repeat) {
    the_service().timers.add(target, id, repeat, ticks_of(milliseconds), counter_now());
    wake();
}

void stop(std::uint32_t id, callback* target) noexcept {
    the_service().timers.stop(target, id);
}

} // namespace tarnwick::timer
