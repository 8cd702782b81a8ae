#include <xolm/core/timer.h>

#include <krx/platform/kept_thread.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <utility>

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

} // namespace

// Releases callbacks after the timer lock is left, so a callback that goes away may use the timers.
class release_later {
public:
    ~release_later() {
        for (callback* target : m_targets)
            target->release();
    }
    // Room for as many, so that add allocates nothing under the lock; without it, add still works.
    void reserve(std::size_t count) noexcept {
        try {
            m_targets.reserve(m_targets.size() + count);
        } catch (const std::bad_alloc&) {
            // add releases at once a callback it finds no room for.
        }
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

timer_list::timer_list() noexcept {
    InitializeCriticalSection(&m_lock);
}

timer_list::~timer_list() {
    for (entry& armed : m_slots)
        if (armed.target)
            armed.target->release();
    DeleteCriticalSection(&m_lock);
}

std::size_t
timer_list::pair_hash::operator()(const std::pair<callback*, std::uint32_t>& pair) const noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(pair.first) ^ (std::uintptr_t{pair.second} << 48);
    return std::hash<std::uintptr_t>()(bits * 0x9E3779B97F4A7C15ull);
}

bool timer_list::earlier(std::uint32_t a, std::uint32_t b) const noexcept {
    const entry& x = m_slots[a];
    const entry& y = m_slots[b];
    const std::int64_t due_x = x.start + x.period;
    const std::int64_t due_y = y.start + y.period;
    return due_x != due_y ? due_x < due_y : x.order < y.order;
}

void timer_list::heap_up(std::uint32_t at) noexcept {
    const std::uint32_t slot = m_heap[at];
    while (at > 0) {
        const std::uint32_t parent = (at - 1) / 2;
        if (!earlier(slot, m_heap[parent]))
            break;
        m_heap[at] = m_heap[parent];
        m_slots[m_heap[at]].heap_at = at;
        at = parent;
    }
    m_heap[at] = slot;
    m_slots[slot].heap_at = at;
}

void timer_list::heap_down(std::uint32_t at) noexcept {
    const std::uint32_t slot = m_heap[at];
    const auto count = static_cast<std::uint32_t>(m_heap.size());
    for (;;) {
        std::uint32_t child = 2 * at + 1;
        if (child >= count)
            break;
        if (child + 1 < count && earlier(m_heap[child + 1], m_heap[child]))
            ++child;
        if (!earlier(m_heap[child], slot))
            break;
        m_heap[at] = m_heap[child];
        m_slots[m_heap[at]].heap_at = at;
        at = child;
    }
    m_heap[at] = slot;
    m_slots[slot].heap_at = at;
}

void timer_list::heap_fix(std::uint32_t at) noexcept {
    const std::uint32_t slot = m_heap[at];
    heap_up(at);
    heap_down(m_slots[slot].heap_at);
}

void timer_list::heap_remove(std::uint32_t at) noexcept {
    const std::uint32_t last = m_heap.back();
    m_heap.pop_back();
    if (at == m_heap.size())
        return;
    m_heap[at] = last;
    m_slots[last].heap_at = at;
    heap_up(at);
    heap_down(m_slots[last].heap_at);
}

void timer_list::make_room(std::size_t count) {
    // Grows by half at least, so that a failure leaves the list as it was; the free list has room for every
    // slot.
    const auto room_for = [](auto& list, std::size_t size) {
        if (list.capacity() < size)
            list.reserve(std::max<std::size_t>(size, list.capacity() + list.capacity() / 2 + 16));
    };
    const std::size_t reused = std::min(count, m_free.size());
    room_for(m_slots, m_slots.size() + count - reused);
    room_for(m_free, m_slots.capacity());
    room_for(m_heap, m_heap.size() + count);
}

std::uint32_t timer_list::new_entry(callback* target, std::uint32_t id, bool repeat, std::int64_t period,
                                    std::int64_t now, bool sift) {
    make_room(1);
    std::uint32_t slot = 0;
    if (m_free.empty()) {
        slot = static_cast<std::uint32_t>(m_slots.size());
        m_slots.push_back({});
    } else {
        slot = m_free.back();
        m_free.pop_back();
    }
    const auto at = static_cast<std::uint32_t>(m_heap.size());
    m_slots[slot] = {now, period, target, m_order++, id, at, none, repeat};
    m_heap.push_back(slot);
    if (sift)
        heap_up(at);
    target->add_ref();
    return slot;
}

std::uint32_t timer_list::arm(callback* target, std::uint32_t id, bool repeat, std::int64_t period,
                              std::int64_t now, bool sift) {
    auto [place, added] = m_first.try_emplace({target, id}, none);
    if (!added && place->second != none) {
        entry& armed = m_slots[place->second];
        armed.repeat = repeat;
        armed.start = now;
        armed.period = period;
        if (sift)
            heap_fix(armed.heap_at);
        return place->second;
    }
    try {
        place->second = new_entry(target, id, repeat, period, now, sift);
    } catch (...) {
        if (added)
            m_first.erase(place);
        throw;
    }
    if (!added)
        --m_unused;
    return place->second;
}

bool timer_list::start(callback* target, std::uint32_t id, bool repeat, std::int64_t period,
                       std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    do_handed(released);
    return m_slots[arm(target, id, repeat, period, now, true)].heap_at == 0;
}

bool timer_list::rebuild_for(std::size_t changes) const noexcept {
    // A rebuild costs a step per entry, a mend up to a step per level for each change.
    return changes * 8 > m_heap.size();
}

void timer_list::heap_rebuild() noexcept {
    for (auto at = static_cast<std::uint32_t>(m_heap.size() / 2); at-- > 0;)
        heap_down(at);
}

bool timer_list::start_many(std::span<const timer_name> names, bool repeat, std::int64_t period,
                            std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    do_handed(released);
    return start_many_held(names, repeat, period, now);
}

bool timer_list::start_many_held(std::span<const timer_name> names, bool repeat, std::int64_t period,
                                 std::int64_t now) {
    make_room(names.size());
    // Buckets for all at once, never fewer than there are (a reserve may shrink them).
    const std::size_t pairs = m_first.size() + names.size();
    if (static_cast<double>(m_first.bucket_count()) * m_first.max_load_factor() < static_cast<double>(pairs))
        m_first.reserve(pairs);
    const bool rebuild = rebuild_for(names.size());
    std::uint32_t earliest = none; // of the names' entries
    try {
        for (const timer_name& name : names) {
            const std::uint32_t slot = arm(name.target, name.id, repeat, period, now, !rebuild);
            if (earliest == none || earlier(slot, earliest))
                earliest = slot;
        }
    } catch (...) {
        if (rebuild)
            heap_rebuild();
        throw;
    }
    if (rebuild)
        heap_rebuild();
    return earliest != none && m_heap.front() == earliest;
}

bool timer_list::add(callback* target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    do_handed(released);
    auto [place, added] = m_first.try_emplace({target, id}, none);
    std::uint32_t slot = none;
    try {
        slot = new_entry(target, id, repeat, period, now, true);
    } catch (...) {
        if (added)
            m_first.erase(place);
        throw;
    }
    if (place->second == none) {
        if (!added)
            --m_unused;
        place->second = slot;
    } else {
        std::uint32_t last = place->second;
        while (m_slots[last].next_same != none)
            last = m_slots[last].next_same;
        m_slots[last].next_same = slot;
    }
    return m_slots[slot].heap_at == 0;
}

void timer_list::unlink(std::uint32_t slot) noexcept {
    const entry& armed = m_slots[slot];
    unlink(slot, m_first.find({armed.target, armed.id}));
}

void timer_list::unlink(std::uint32_t slot, first_map::iterator place) noexcept {
    entry& armed = m_slots[slot];
    if (place->second == slot) {
        if (armed.next_same == none) {
            // The pair stays, without an entry: stopped and armed again, as at every Stop and Start of
            // the nodes, it takes no allocation. Pairs left so are dropped once they outnumber the slots.
            place->second = none;
            if (++m_unused > m_slots.size())
                drop_unused();
        } else {
            place->second = armed.next_same;
        }
    } else {
        std::uint32_t before = place->second;
        while (m_slots[before].next_same != slot)
            before = m_slots[before].next_same;
        m_slots[before].next_same = armed.next_same;
    }
    armed.target = nullptr;
    armed.next_same = none;
    m_free.push_back(slot); // within its capacity, which new_entry keeps at the slots' count
}

void timer_list::drop_unused() noexcept {
    std::erase_if(m_first, [](const auto& pair) { return pair.second == none; });
    m_unused = 0;
}

void timer_list::stop(callback* target, std::uint32_t id) noexcept {
    release_later released;
    section_guard hold(m_lock);
    const timer_name stopping{target, id};
    do_handed(released, std::span(&stopping, 1));
    auto place = m_first.find({target, id});
    if (place == m_first.end() || place->second == none)
        return;
    const std::uint32_t slot = place->second;
    released.add(target);
    heap_remove(m_slots[slot].heap_at);
    unlink(slot, place);
}

void timer_list::stop_many(std::span<const timer_name> names) noexcept {
    release_later released;
    released.reserve(names.size());
    section_guard hold(m_lock);
    do_handed(released, names);
    stop_many_held(names, released);
}

void timer_list::stop_many_held(std::span<const timer_name> names, release_later& released) noexcept {
    // In a rebuild, a removed entry leaves a hole in the heap until all have gone.
    const bool rebuild = rebuild_for(names.size());
    bool holes = false;
    for (const timer_name& name : names) {
        auto place = m_first.find({name.target, name.id});
        if (place == m_first.end() || place->second == none)
            continue;
        const std::uint32_t slot = place->second;
        released.add(name.target);
        if (rebuild) {
            m_heap[m_slots[slot].heap_at] = none;
            holes = true;
        } else {
            heap_remove(m_slots[slot].heap_at);
        }
        unlink(slot, place);
    }
    if (!holes)
        return;
    std::erase(m_heap, none);
    for (std::uint32_t at = 0; at < m_heap.size(); ++at)
        m_slots[m_heap[at]].heap_at = at;
    heap_rebuild();
}

void timer_list::hand_over_start_many(std::vector<timer_name> names, bool repeat, std::int64_t period,
                                      std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    try {
        m_handed.emplace_back(std::move(names), true, repeat, period, now);
        return;
    } catch (const std::bad_alloc&) {
        // Done at once: the names are still the caller's.
    }
    do_handed(released);
    start_many_held(names, repeat, period, now);
}

void timer_list::hand_over_stop_many(std::vector<timer_name> names) noexcept {
    release_later released;
    section_guard hold(m_lock);
    try {
        m_handed.emplace_back(std::move(names), false, false, 0, 0);
        return;
    } catch (const std::bad_alloc&) {
    }
    released.reserve(names.size());
    do_handed(released, names);
    stop_many_held(names, released);
}

void timer_list::settle() noexcept {
    release_later released;
    section_guard hold(m_lock);
    do_handed(released, {});
}

void timer_list::do_handed(release_later& released) {
    while (!m_handed.empty()) {
        const handed& next = m_handed.front();
        if (next.start) {
            start_many_held(next.names, next.repeat, next.period, next.now);
        } else {
            released.reserve(next.names.size());
            stop_many_held(next.names, released);
        }
        m_handed.pop_front();
    }
}

bool timer_list::do_handed(release_later& released, std::span<const timer_name> stopping) noexcept {
    try {
        do_handed(released);
        return true;
    } catch (...) {
        const auto stopped = [&](const timer_name& name) {
            return std::ranges::any_of(stopping, [&](const timer_name& other) {
                return other.target == name.target && other.id == name.id;
            });
        };
        for (handed& left : m_handed)
            if (left.start)
                std::erase_if(left.names, stopped);
        return false;
    }
}

std::int64_t timer_list::pass(std::int64_t now) {
    release_later released;
    section_guard hold(m_lock);
    // Nothing fires while what was handed over cannot be done: the thread tries again a tick later.
    if (!do_handed(released, {}))
        return 1;
    // The due entries, taken off the heap, then run in arming order; on a failure to hold them, those
    // taken go back (the heap has room for them).
    std::vector<std::uint32_t> due;
    try {
        while (!m_heap.empty()) {
            const entry& top = m_slots[m_heap.front()];
            if (now - top.start < top.period)
                break;
            due.push_back(m_heap.front());
            heap_remove(0);
        }
    } catch (const std::bad_alloc&) {
        for (const std::uint32_t slot : due) {
            m_heap.push_back(slot);
            heap_up(static_cast<std::uint32_t>(m_heap.size() - 1));
        }
        return 0;
    }
    std::sort(due.begin(), due.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m_slots[a].order < m_slots[b].order; });
    for (const std::uint32_t slot : due) {
        entry& armed = m_slots[slot];
        try {
            queue(std::make_unique<timer_event>(armed.target, armed.id));
        } catch (const std::bad_alloc&) {
            // The tick is lost; a periodic timer fires again one period later.
        }
        if (armed.repeat) {
            armed.start += armed.period;
            m_heap.push_back(slot);
            heap_up(static_cast<std::uint32_t>(m_heap.size() - 1));
        } else {
            released.add(armed.target);
            unlink(slot);
        }
    }
    if (m_heap.empty())
        return wait_forever;
    const entry& next = m_slots[m_heap.front()];
    return std::max<std::int64_t>(next.start + next.period - now, 0);
}

std::size_t timer_list::size() noexcept {
    release_later released;
    section_guard hold(m_lock);
    do_handed(released, {});
    return m_heap.size();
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
    // The thread of the runs, kept from a last stop to the next first start; made at the first start.
    krx::platform::kept_thread* thread = nullptr;
    bool running = false; // a run started and not yet waited for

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

// One run, from a first start to the last stop; the kept thread is the timer thread only meanwhile.
void timer_run() {
    t_timer_thread = true;
    service& s = the_service();
    const HANDLE events[] = {s.stop_event, s.wake_event};
    for (;;) {
        const DWORD wait = milliseconds_of(s.timers.pass(counter_now()), s.frequency);
        if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0)
            break;
    }
    t_timer_thread = false;
}

// At the module's static clean-up (unload, exit) the kept thread ends, unless a run is still in progress:
// that run goes on as a thread of its own would.
struct timer_thread_end {
    ~timer_thread_end() {
        service& s = the_service();
        section_guard hold(s.start_lock);
        if (!s.running)
            delete std::exchange(s.thread, nullptr);
    }
} const t_thread_end;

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
    // Without a thread the timers stay armed and unfired until the next first start, as before.
    try {
        if (!s.thread)
            s.thread = new krx::platform::kept_thread;
        s.thread->start(timer_run);
        s.running = true;
    } catch (const std::exception&) {
    }
}

void stop_thread() {
    service& s = the_service();
    {
        section_guard hold(s.start_lock);
        if (s.starts == 0 || --s.starts > 0)
            return;
        SetEvent(s.stop_event);
        if (s.running) {
            s.thread->join();
            s.running = false;
        }
        CloseHandle(s.stop_event);
        CloseHandle(s.wake_event);
        s.stop_event = s.wake_event = nullptr;
    }
    // What the thread was handed and had no pass left for, outside the start lock: a stopped timer's
    // callback that goes may take the model lock, under which timers are started.
    s.timers.settle();
}

void wake() noexcept {
    service& s = the_service();
    section_guard hold(s.start_lock);
    if (s.wake_event)
        SetEvent(s.wake_event);
}

void start(callback* target, std::uint32_t id, bool repeat, std::uint32_t milliseconds) {
    if (the_service().timers.start(target, id, repeat, ticks_of(milliseconds), counter_now()))
        wake();
}

void add(std::uint32_t id, callback* target, std::uint32_t milliseconds, bool repeat) {
    if (the_service().timers.add(target, id, repeat, ticks_of(milliseconds), counter_now()))
        wake();
}

void stop(std::uint32_t id, callback* target) noexcept {
    the_service().timers.stop(target, id);
}

namespace {

// Batches of at least this many names are handed to the thread while it runs.
constexpr std::size_t hand_over_least = 64;

bool thread_runs() noexcept {
    service& s = the_service();
    section_guard hold(s.start_lock);
    return s.running;
}

} // namespace

// A large batch is copied and goes as the vector forms below; only they hand batches to the thread.
void start_many(std::span<const timer_name> names, bool repeat, std::uint32_t milliseconds) {
    if (names.size() >= hand_over_least) {
        start_many(std::vector<timer_name>(names.begin(), names.end()), repeat, milliseconds);
        return;
    }
    if (the_service().timers.start_many(names, repeat, ticks_of(milliseconds), counter_now()))
        wake();
}

void start_many(std::vector<timer_name>&& names, bool repeat, std::uint32_t milliseconds) {
    timer_list& timers = the_service().timers;
    if (names.size() >= hand_over_least && thread_runs()) {
        timers.hand_over_start_many(std::move(names), repeat, ticks_of(milliseconds), counter_now());
        wake();
        return;
    }
    if (timers.start_many(names, repeat, ticks_of(milliseconds), counter_now()))
        wake();
}

void stop_many(std::span<const timer_name> names) noexcept {
    if (names.size() >= hand_over_least) {
        try {
            stop_many(std::vector<timer_name>(names.begin(), names.end()));
            return;
        } catch (const std::bad_alloc&) {
            // No room for the copy: done here.
        }
    }
    the_service().timers.stop_many(names);
}

void stop_many(std::vector<timer_name>&& names) noexcept {
    timer_list& timers = the_service().timers;
    if (names.size() >= hand_over_least && thread_runs()) {
        timers.hand_over_stop_many(std::move(names));
        wake();
        return;
    }
    timers.stop_many(names);
}

} // namespace tarnwick::timer
