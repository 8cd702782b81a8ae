// The driver's one timer: entries that fire a unit's OnTimer after a delay, served by one thread that reads
// the performance counter (so the test clock drives it) and hands every firing to the thread pool.
//
//     scheduler.start();                                   // the manager's Start
//     scheduler.schedule(1, unit, 5000, false, true);      // a unit arms its status poll
//     scheduler.cancel(1, unit);                           // and cancels it before it goes
//     scheduler.stop();                                    // the manager's Stop
//
// Lock order: a caller may hold the module lock while it calls schedule or cancel; the scheduler never
// calls a unit while it holds its own lock. An armed entry holds no reference on its unit (the unit cancels
// its entries before it goes); each queued firing holds one until it has run.
#pragma once

#include <krx/timer.h>
#include <win/synch.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace mibdevice {

class poll_scheduler {
public:
    poll_scheduler();
    // Ends the thread when users are left.
    ~poll_scheduler();
    poll_scheduler(const poll_scheduler&) = delete;
    poll_scheduler& operator=(const poll_scheduler&) = delete;

    // Adds a user; the first one starts the thread. Entries left from an earlier run fire once due.
    void start();
    // Removes a user; the last one ends the thread and returns once it has ended. The entries stay; a
    // firing already queued may still run afterwards.
    void stop();

    // Arms (id, unit) to fire `milliseconds` from now, replacing its earlier arming. `repeat` keeps it
    // armed at a fixed rate; `long_work` runs the firing as a long work item, otherwise it counts as the
    // module's pending work until it has run. Ignored while the scheduler has no user.
    void schedule(LONG id, IKrxTimerCallback* unit, LONG milliseconds, bool repeat, bool long_work);
    // Disarms (id, unit); a firing already queued still runs. Ignored while the scheduler has no user.
    void cancel(LONG id, IKrxTimerCallback* unit);

    // Whether (id, unit) waits to fire: from its arming to its firing or its cancel.
    bool armed(LONG id, IKrxTimerCallback* unit);

    // Starts a pass at once: for tests that move the test clock.
    void wake();
    // Passes of the thread so far.
    std::uint64_t passes() const { return m_passes.load(); }

private:
    struct entry {
        LONGLONG start = 0;
        LONGLONG period = 0;
        IKrxTimerCallback* unit = nullptr;
        bool repeat = false;
        bool long_work = false;
        LONG id = 0;
    };

    void run();
    static LONGLONG now();

    CRITICAL_SECTION m_lock; // m_entries
    std::vector<entry> m_entries;
    LONG m_users = 0;
    LONGLONG m_frequency = 0;
    HANDLE m_stop = nullptr;
    HANDLE m_wake = nullptr;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_passes{0};
};

} // namespace mibdevice
