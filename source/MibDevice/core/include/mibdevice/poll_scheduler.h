// The driver's one timer: entries that fire a unit's OnTimer after a delay, served by one thread that reads
// the performance counter (so the test clock drives it) and hands every firing to the thread pool.
//
//     scheduler.start();                                   // the manager's Start
//     scheduler.schedule(1, unit, 5000, false, true);      // a unit arms its status poll
//     scheduler.cancel(1, unit);                           // and cancels it before it goes
//     scheduler.stop();                                    // the manager's Stop
//     scheduler.drain();                                   // and its wait for the polls in flight
//
// The entries are kept by (id, unit) and in a heap of the order they come due: arming, cancelling and each
// firing cost a logarithm of the entries, a batch of many re-armed a pass over the heap, and the thread is
// woken only by an entry that comes due before its next wake. The thread is made at the first start and
// stays until end or the destructor: a stop only keeps it from firing, so a service that stops and starts
// often pays for no thread, and a stop never waits for a pass in progress.
//
// Lock order: a caller may hold the module lock while it calls schedule or cancel; the scheduler never
// calls a unit while it holds its own lock. An armed entry holds no reference on its unit (the unit cancels
// its entries before it goes, whether the scheduler runs or not); each queued firing holds one until it has
// run. drain and the destructor wait for every queued firing, so none outlives the scheduler.
#pragma once

#include <krx/timer.h>
#include <win/synch.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <functional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mibdevice {

struct firing;

class poll_scheduler {
public:
    poll_scheduler();
    // Ends the thread, then waits for the firings in flight.
    ~poll_scheduler();
    poll_scheduler(const poll_scheduler&) = delete;
    poll_scheduler& operator=(const poll_scheduler&) = delete;

    // Adds a user; the first one lets the thread fire again (making it the first time). Entries left from an
    // earlier run fire once due.
    void start();
    // Removes a user; once the last one has returned, the thread queues no firing until the next start.
    // The entries stay; a firing already queued may still run afterwards (drain waits for it).
    void stop();

    // Arms (id, unit) to fire `milliseconds` from now, replacing its earlier arming. `repeat` keeps it
    // armed at a fixed rate; `long_work` runs the firing as a long work item, otherwise it counts as the
    // module's pending work until it has run and runs in firing order on one of at most two pool threads
    // (so it must not wait long). Ignored while the scheduler has no user.
    void schedule(LONG id, IKrxTimerCallback* unit, LONG milliseconds, bool repeat, bool long_work);
    // The same for many units at once, in their order, from one moment. The caller only hands the batch
    // over: the thread places it at its next pass, and every call before that (an arming, a cancel, armed)
    // places it first, so that each sees the units armed from the batch's moment, in its order. When they
    // are many of the entries, the due order is rebuilt in one pass instead of moving each.
    struct arming {
        IKrxTimerCallback* unit;
        LONG milliseconds;
    };
    // With `keep_later`, a unit already armed to come due after the batch's moment keeps that arming (its
    // time and order) instead: a service's Start leaves the polls that outlived its Stop where they are.
    void schedule(LONG id, std::vector<arming> units, bool repeat, bool long_work, bool keep_later = false);
    void schedule(LONG id, std::span<const arming> units, bool repeat, bool long_work,
                  bool keep_later = false) {
        schedule(id, std::vector<arming>(units.begin(), units.end()), repeat, long_work, keep_later);
    }
    // Disarms (id, unit), also while the scheduler has no user; a firing already queued still runs.
    void cancel(LONG id, IKrxTimerCallback* unit);

    // Ends the thread whatever the users, for a process that exits without a Stop: nothing fires or is
    // armed from then on, until the next start.
    void end();
    // Waits until every firing queued so far has run; with no lock of the firings' held.
    void drain();
    // Firings queued and not yet run, and polls that hold a place.
    std::size_t in_flight();

    // A place in the count in flight, for a poll that goes on after its firing has run (it waits for
    // replies without a thread): drain waits for it until it goes.
    class flight {
    public:
        flight() = default;
        flight(flight&& other) noexcept : m_scheduler(std::exchange(other.m_scheduler, nullptr)) {}
        flight& operator=(flight&&) = delete;
        ~flight() {
            if (m_scheduler)
                m_scheduler->finished();
        }

    private:
        friend class poll_scheduler;
        explicit flight(poll_scheduler* scheduler) : m_scheduler(scheduler) {}
        poll_scheduler* m_scheduler = nullptr;
    };
    flight hold();

    // Whether (id, unit) waits to fire: from its arming to its firing or its cancel.
    bool armed(LONG id, IKrxTimerCallback* unit);

    // Starts a pass at once: for tests that move the test clock.
    void wake();
    // Passes of the thread so far.
    std::uint64_t passes() const { return m_passes.load(); }

private:
    using key = std::pair<IKrxTimerCallback*, LONG>;
    struct key_hash {
        std::size_t operator()(const key& k) const noexcept {
            return std::hash<const void*>()(k.first) ^ (std::hash<LONG>()(k.second) * 0x9e3779b97f4a7c15ull);
        }
    };
    // Due time, then arming order among entries due together.
    using due_key = std::pair<LONGLONG, std::uint64_t>;
    struct entry;
    // A place in the due order: a binary heap, earliest first, of the entries' due keys.
    struct due_slot {
        due_key due;
        key k;
        entry* e; // the element of m_entries, which stays where it is until it is erased
    };
    static constexpr std::size_t no_place = static_cast<std::size_t>(-1);
    struct entry {
        LONGLONG start = 0;
        LONGLONG period = 0;
        bool repeat = false;
        bool long_work = false;
        // The entry's place in m_due, which holds its due key, while it is in it.
        std::size_t at = no_place;
    };

    void run();
    static LONGLONG now();
    // A queued firing has run.
    void finished();
    friend struct firing;

    // An arming's times and kind, its place in the due order left alone.
    void set(entry& e, LONGLONG moment, LONG milliseconds, bool repeat, bool long_work) const;
    // With m_lock held and users: arms (id, unit) from `moment` as the arming of that order; returns when
    // it comes due.
    LONGLONG arm(LONG id, IKrxTimerCallback* unit, LONGLONG moment, LONG milliseconds, bool repeat,
                 bool long_work, std::uint64_t order);
    // With m_lock held and users: the arming of many that rebuilds the due order; `first` takes the first
    // due of what it armed, also when it fails part way.
    void arm_together(LONG id, std::span<const arming> units, LONGLONG moment, bool repeat, bool long_work,
                      bool keep_later, LONGLONG& first);
    // With m_lock held: whether (id, unit) is armed to come due after `moment`.
    bool due_after(LONG id, IKrxTimerCallback* unit, LONGLONG moment) const;
    // With m_lock held: wakes the thread when `due` comes before its next wake.
    void wake_for(LONGLONG due);
    // With m_lock held: places the batches handed over, in their order; one that fails stays, from the
    // first of it, for the next try (placing an arming again gives it the same due time).
    void place_batches();
    // With m_lock held: the due order's heap steps; every move keeps its entry's place up to date.
    void place(const key& k, entry& e, std::uint64_t order);
    void take_out(entry& e);
    void move_to(std::size_t at, due_slot slot);
    void sift_up(std::size_t at);
    void sift_down(std::size_t at);
    void rebuild_due();
    // A short firing waits for one of a few pool items that run the short firings in their order, so that
    // a burst of firings takes no more pool threads than that.
    void queue_short(firing* item);
    static DWORD run_short(LPVOID scheduler);

    // Armings of many handed over and not yet placed.
    struct batch {
        LONG id;
        std::vector<arming> units;
        LONGLONG moment;
        bool repeat;
        bool long_work;
        bool keep_later;
    };

    CRITICAL_SECTION m_lock; // m_entries, m_due, m_order, m_next_wake, m_batches
    std::unordered_map<key, entry, key_hash> m_entries;
    std::vector<due_slot> m_due;
    std::uint64_t m_order = 0;
    std::deque<batch> m_batches;
    // When the thread wakes next by itself (max: not before it is woken).
    LONGLONG m_next_wake = 0;
    std::mutex m_life_lock; // the users' changes and the thread's making and end
    LONG m_users = 0;
    LONGLONG m_frequency = 0;
    HANDLE m_stop = nullptr;
    HANDLE m_wake = nullptr;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_passes{0};
    std::mutex m_short_lock; // m_short, m_short_items
    std::deque<firing*> m_short;
    int m_short_items = 0;
    std::mutex m_flight_lock; // changes of m_in_flight, m_firing
    std::condition_variable m_flight_done;
    std::atomic<std::size_t> m_in_flight{0}; // read without the lock by drain's spin
    // Whether the thread may queue firings: from a start of the first user to the stop of the last.
    bool m_firing = false;
};

} // namespace mibdevice
