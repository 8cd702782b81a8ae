#include <mibdevice/poll_scheduler.h>

#include <foundation/error.h>
#include <krx/platform/spin_wait.h>
#include <modulekit/pending_work.h>
#include <win/threadpool.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

namespace mibdevice {

// How late the thread may wake for an entry, so that entries due close together fire in one pass.
constexpr LONGLONG wake_slack_ms = 15;
// How soon the thread tries again to place batches that found no memory.
constexpr DWORD retry_ms = 10;
// The pool items that run short firings at most at once.
constexpr int short_items = 2;

// One firing: a reference on the unit until it has run, a pending work item for the short form, and its
// place in the scheduler's count in flight until everything else of it is done.
struct firing {
    poll_scheduler* scheduler;
    LONG id;
    IKrxTimerCallback* unit;
    std::optional<krx::pending_work_item> pending;

    static DWORD run(LPVOID context) {
        poll_scheduler* owner = nullptr;
        {
            std::unique_ptr<firing> self(static_cast<firing*>(context));
            owner = self->scheduler;
            try {
                self->unit->OnTimer(static_cast<ULONG>(self->id));
            } catch (const ::error&) {
            }
            self->unit->Release();
        }
        owner->finished();
        return 0;
    }
};

namespace {

class section_lock {
public:
    explicit section_lock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~section_lock() { LeaveCriticalSection(&m_section); }
    section_lock(const section_lock&) = delete;
    section_lock& operator=(const section_lock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

poll_scheduler::poll_scheduler() {
    InitializeCriticalSection(&m_lock);
}

poll_scheduler::~poll_scheduler() {
    // A server may end without stopping its services: the thread ends here then.
    end();
    drain();
    DeleteCriticalSection(&m_lock);
}

void poll_scheduler::end() {
    std::lock_guard life(m_life_lock);
    InterlockedExchange(&m_users, 0);
    {
        std::lock_guard flight(m_flight_lock);
        m_firing = false;
    }
    if (!m_thread.joinable())
        return;
    SetEvent(m_stop);
    m_thread.join();
    section_lock lock(m_lock);
    CloseHandle(m_stop);
    CloseHandle(m_wake);
    m_stop = m_wake = nullptr;
}

LONGLONG poll_scheduler::now() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void poll_scheduler::start() {
    std::lock_guard life(m_life_lock);
    if (InterlockedIncrement(&m_users) != 1)
        return;
    if (!m_thread.joinable()) {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        m_frequency = frequency.QuadPart;
        m_stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        {
            // Until the thread's first pass, every arming wakes it.
            section_lock lock(m_lock);
            m_next_wake = std::numeric_limits<LONGLONG>::max();
        }
        m_thread = std::thread([this] { run(); });
    }
    {
        std::lock_guard flight(m_flight_lock);
        m_firing = true;
    }
    // A thread that fired nothing while stopped waits without a limit, with every arming waking it: this
    // wake sends it to what came due meanwhile.
    SetEvent(m_wake);
}

void poll_scheduler::stop() {
    std::lock_guard life(m_life_lock);
    // A Stop without its Start (the server stops a module that never started, for a backup) is no user.
    if (InterlockedCompareExchange(&m_users, 0, 0) <= 0)
        return;
    if (InterlockedDecrement(&m_users) != 0)
        return;
    // The thread queues a firing only while it may, under the same lock: nothing is queued after this.
    std::lock_guard flight(m_flight_lock);
    m_firing = false;
}

void poll_scheduler::move_to(std::size_t at, due_slot slot) {
    slot.e->at = at;
    m_due[at] = slot;
}

void poll_scheduler::sift_up(std::size_t at) {
    const due_slot slot = m_due[at];
    while (at > 0) {
        const std::size_t parent = (at - 1) / 2;
        if (!(slot.due < m_due[parent].due))
            break;
        move_to(at, m_due[parent]);
        at = parent;
    }
    move_to(at, slot);
}

void poll_scheduler::sift_down(std::size_t at) {
    const due_slot slot = m_due[at];
    const std::size_t count = m_due.size();
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= count)
            break;
        if (child + 1 < count && m_due[child + 1].due < m_due[child].due)
            ++child;
        if (!(m_due[child].due < slot.due))
            break;
        move_to(at, m_due[child]);
        at = child;
    }
    move_to(at, slot);
}

void poll_scheduler::rebuild_due() {
    for (std::size_t at = m_due.size() / 2; at-- > 0;)
        sift_down(at);
}

void poll_scheduler::place(const key& k, entry& e, std::uint64_t order) {
    const due_key due{e.start + e.period, order};
    if (e.at != no_place) {
        m_due[e.at].due = due;
        sift_up(e.at);
        sift_down(e.at);
        return;
    }
    m_due.push_back({due, k, &e});
    e.at = m_due.size() - 1;
    sift_up(e.at);
}

void poll_scheduler::take_out(entry& e) {
    const std::size_t at = e.at;
    e.at = no_place;
    const due_slot last = m_due.back();
    m_due.pop_back();
    if (at == m_due.size())
        return;
    move_to(at, last);
    sift_up(at);
    sift_down(last.e->at);
}

void poll_scheduler::set(entry& e, LONGLONG moment, LONG milliseconds, bool repeat, bool long_work) const {
    e.start = moment;
    e.period = static_cast<LONGLONG>(milliseconds) * m_frequency / 1000;
    e.repeat = repeat;
    e.long_work = long_work;
}

LONGLONG poll_scheduler::arm(LONG id, IKrxTimerCallback* unit, LONGLONG moment, LONG milliseconds,
                             bool repeat, bool long_work, std::uint64_t order) {
    const key k{unit, id};
    auto [found, made] = m_entries.try_emplace(k);
    entry& e = found->second;
    set(e, moment, milliseconds, repeat, long_work);
    // Only a new entry's place is allocated, and may fail: the entry goes with it. The room grows by half
    // again, not by one: a Start's batch of thousands of new units would otherwise copy the heap once for
    // each of them.
    try {
        if (made && m_due.size() == m_due.capacity())
            m_due.reserve(std::max<std::size_t>(16, m_due.size() + m_due.size() / 2));
    } catch (...) {
        m_entries.erase(found);
        throw;
    }
    place(k, e, order);
    return e.start + e.period;
}

bool poll_scheduler::due_after(LONG id, IKrxTimerCallback* unit, LONGLONG moment) const {
    const auto found = m_entries.find(key{unit, id});
    return found != m_entries.end() && m_due[found->second.at].due.first > moment;
}

void poll_scheduler::arm_together(LONG id, std::span<const arming> units, LONGLONG moment, bool repeat,
                                  bool long_work, bool keep_later, LONGLONG& first) {
    // Each arming keeps its place in the arming order, as if armed one by one; an entry armed twice takes
    // its last arming. The entries armed before take their new due keys in place (but those kept for
    // coming due later) and the heap is rebuilt once; new ones are then placed each in its order.
    std::vector<std::size_t> fresh;
    fresh.reserve(units.size()); // before anything changes: the heap is whole again only once rebuilt
    const std::uint64_t base = m_order;
    m_order += units.size();
    bool moved = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto found = m_entries.find(key{units[i].unit, id});
        if (found == m_entries.end()) {
            fresh.push_back(i);
            continue;
        }
        entry& e = found->second;
        if (keep_later && m_due[e.at].due.first > moment)
            continue;
        set(e, moment, units[i].milliseconds, repeat, long_work);
        m_due[e.at].due = {e.start + e.period, base + i};
        first = std::min(first, e.start + e.period);
        moved = true;
    }
    if (moved)
        rebuild_due();
    // The new ones' room at once (a failure is that of the first of them).
    if (!fresh.empty()) {
        m_entries.reserve(m_entries.size() + fresh.size());
        if (m_due.capacity() < m_due.size() + fresh.size())
            m_due.reserve(m_due.size() + fresh.size());
    }
    for (const std::size_t i : fresh)
        first = std::min(first,
                         arm(id, units[i].unit, moment, units[i].milliseconds, repeat, long_work, base + i));
}

void poll_scheduler::wake_for(LONGLONG due) {
    if (due < m_next_wake) {
        m_next_wake = due;
        SetEvent(m_wake);
    }
}

void poll_scheduler::schedule(LONG id, IKrxTimerCallback* unit, LONG milliseconds, bool repeat,
                              bool long_work) {
    section_lock lock(m_lock);
    if (InterlockedCompareExchange(&m_users, 0, 0) <= 0)
        return;
    place_batches();
    wake_for(arm(id, unit, now(), milliseconds, repeat, long_work, m_order++));
}

void poll_scheduler::schedule(LONG id, std::vector<arming> units, bool repeat, bool long_work,
                              bool keep_later) {
    section_lock lock(m_lock);
    if (InterlockedCompareExchange(&m_users, 0, 0) <= 0 || units.empty())
        return;
    m_batches.push_back({id, std::move(units), now(), repeat, long_work, keep_later});
    SetEvent(m_wake);
}

void poll_scheduler::place_batches() {
    while (!m_batches.empty()) {
        const batch& b = m_batches.front();
        LONGLONG first = std::numeric_limits<LONGLONG>::max();
        {
            // The thread is woken for what was placed, also when a later arming fails.
            struct wake_at_end {
                poll_scheduler& scheduler;
                const LONGLONG& first;
                ~wake_at_end() { scheduler.wake_for(first); }
            } woken{*this, first};
            // Rebuilding costs a step for every entry, moving one a search: many re-armed are rebuilt.
            if (b.units.size() * 4 >= m_due.size()) {
                arm_together(b.id, b.units, b.moment, b.repeat, b.long_work, b.keep_later, first);
            } else {
                for (const arming& a : b.units) {
                    const std::uint64_t order = m_order++;
                    if (!b.keep_later || !due_after(b.id, a.unit, b.moment))
                        first = std::min(
                            first, arm(b.id, a.unit, b.moment, a.milliseconds, b.repeat, b.long_work, order));
                }
            }
        }
        m_batches.pop_front();
    }
}

void poll_scheduler::cancel(LONG id, IKrxTimerCallback* unit) {
    // Also while stopped: a unit that goes while the service is stopped leaves no entry behind.
    section_lock lock(m_lock);
    // Its armings not yet placed go, which leaves it as placing them and cancelling would.
    for (batch& b : m_batches)
        if (b.id == id)
            std::erase_if(b.units, [&](const arming& a) { return a.unit == unit; });
    auto found = m_entries.find(key{unit, id});
    if (found == m_entries.end())
        return;
    take_out(found->second);
    m_entries.erase(found);
}

bool poll_scheduler::armed(LONG id, IKrxTimerCallback* unit) {
    section_lock lock(m_lock);
    try {
        place_batches();
    } catch (const std::exception&) {
        for (const batch& b : m_batches)
            if (b.id == id && std::ranges::any_of(b.units, [&](const arming& a) { return a.unit == unit; }))
                return true;
    }
    return m_entries.contains(key{unit, id});
}

void poll_scheduler::drain() {
    // The last polls in flight mostly end within microseconds (a Stop's refused ones): a short spin
    // spares this thread a sleep and their end a wake. The lock is taken either way, so that the last
    // finished() has left it before the scheduler may go.
    krx::platform::spin_until([&] { return m_in_flight.load() == 0; }, std::chrono::microseconds(100));
    std::unique_lock lock(m_flight_lock);
    m_flight_done.wait(lock, [&] { return m_in_flight.load() == 0; });
}

std::size_t poll_scheduler::in_flight() {
    std::lock_guard lock(m_flight_lock);
    return m_in_flight;
}

void poll_scheduler::queue_short(firing* item) {
    {
        std::lock_guard lock(m_short_lock);
        m_short.push_back(item);
        if (m_short_items >= short_items)
            return;
        ++m_short_items;
    }
    {
        // The pool item holds a place in flight of its own until it has let go of the queue.
        std::lock_guard flight(m_flight_lock);
        ++m_in_flight;
    }
    if (QueueUserWorkItem(&poll_scheduler::run_short, this, WT_EXECUTEDEFAULT))
        return;
    std::deque<firing*> failed;
    {
        std::lock_guard lock(m_short_lock);
        if (--m_short_items == 0)
            failed.swap(m_short);
    }
    for (firing* f : failed) {
        f->unit->Release();
        delete f;
        finished();
    }
    finished();
}

DWORD poll_scheduler::run_short(LPVOID context) {
    auto* self = static_cast<poll_scheduler*>(context);
    for (;;) {
        firing* item = nullptr;
        {
            std::lock_guard lock(self->m_short_lock);
            if (self->m_short.empty()) {
                --self->m_short_items;
                break;
            }
            item = self->m_short.front();
            self->m_short.pop_front();
        }
        firing::run(item);
    }
    self->finished();
    return 0;
}

poll_scheduler::flight poll_scheduler::hold() {
    std::lock_guard lock(m_flight_lock);
    ++m_in_flight;
    return flight(this);
}

void poll_scheduler::finished() {
    // Notified under the lock: a drain that returns may end the scheduler right after.
    std::lock_guard lock(m_flight_lock);
    if (--m_in_flight == 0)
        m_flight_done.notify_all();
}

void poll_scheduler::wake() {
    section_lock lock(m_lock);
    if (m_wake)
        SetEvent(m_wake);
}

void poll_scheduler::run() {
    const HANDLE events[] = {m_stop, m_wake};
    for (;;) {
        ++m_passes;
        DWORD wait = INFINITE;
        {
            section_lock lock(m_lock);
            // Batches that could not be placed (no memory) are tried again shortly.
            bool unplaced = false;
            try {
                place_batches();
            } catch (const std::exception&) {
                unplaced = true;
            }
            const LONGLONG moment = now();
            // What is due now, in its order; a repeating entry placed again comes due a period later.
            // Stopped, the thread stays and fires nothing: what comes due waits for the next start.
            bool stopped = false;
            while (!m_due.empty() && m_due.front().due.first <= moment) {
                {
                    std::lock_guard flight(m_flight_lock);
                    stopped = !m_firing;
                    if (!stopped)
                        ++m_in_flight;
                }
                if (stopped)
                    break;
                const key k = m_due.front().k;
                entry& e = *m_due.front().e;
                IKrxTimerCallback* const unit = k.first;
                unit->AddRef();
                auto* item = new firing{this, k.second, unit, std::nullopt};
                if (!e.long_work)
                    item->pending.emplace();
                if (!e.long_work) {
                    queue_short(item);
                } else if (!QueueUserWorkItem(&firing::run, item, WT_EXECUTELONGFUNCTION)) {
                    unit->Release();
                    delete item;
                    finished();
                }
                if (!e.repeat) {
                    take_out(e);
                    m_entries.erase(k);
                    continue;
                }
                e.start += e.period;
                place(k, e, m_order++);
                // A period of 0 fires once a pass, not in a loop.
                if (e.period <= 0)
                    break;
            }
            m_next_wake = std::numeric_limits<LONGLONG>::max();
            if (!m_due.empty() && !stopped) {
                m_next_wake = m_due.front().due.first;
                const LONGLONG remaining = std::max<LONGLONG>(0, m_next_wake - moment);
                // Rounded up: a wait that ends before the entry is due would spin until it is. A pass also
                // takes what came due meanwhile, so the thread wakes a little late, once for several.
                const LONGLONG milliseconds =
                    remaining / m_frequency * 1000 +
                    (remaining % m_frequency * 1000 + m_frequency - 1) / m_frequency;
                wait = static_cast<DWORD>(
                    std::min<LONGLONG>(milliseconds > 0 ? milliseconds + wake_slack_ms : 0, INFINITE - 1));
            }
            if (unplaced)
                wait = std::min<DWORD>(wait, retry_ms);
        }
        if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0)
            return;
    }
}

} // namespace mibdevice
