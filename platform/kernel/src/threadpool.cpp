// The thread pool behind QueueUserWorkItem.
//
// One queue, served in order by worker threads. The pool keeps about as many threads running (not idle,
// not blocked) as the machine has processors: a thread that blocks in a wait of this layer, or in a
// blocking_region, no longer counts, so queued items get a new thread instead of waiting behind it. A long
// function gets a thread at once when none is idle. A watchdog adds threads when the queue has not moved
// for a while (items that block in ways nobody announced), so the pool never stalls below its maximum.
//
// A deferred item (queue_deferred_work) waits in the queue without a thread woken for it: the thread that
// queued it takes it back and runs it itself. It becomes an ordinary item when that thread blocks (it is
// released then, and gets threads like any other) or when it has waited deferred_stall_time.
//
// The timer library's firings run on a second pool of the same kind, so that work items waiting for a timer
// (a bounded wait for an answer) cannot hold every thread that the timer would need to fire.
#include "thread_priority.h"
#include "timer_pool.h"

#include <krx/platform/blocking.h>
#include <krx/platform/deferred_work.h>
#include <krx/platform/spin_wait.h>
#include <win/error.h>
#include <win/threadpool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace krx::platform::kernel {

namespace {

using clock = std::chrono::steady_clock;

constexpr unsigned default_max_threads = 512;
constexpr auto idle_timeout = std::chrono::seconds(10);
// The queue counts as stalled when its head waited this long and no item started meanwhile.
constexpr auto stall_time = std::chrono::milliseconds(200);
constexpr auto watch_interval = std::chrono::milliseconds(100);
// A deferred item waiting this long is released: the thread that queued it is held up in a way nobody
// announced. The watchdog looks this often while deferred items wait.
constexpr auto deferred_stall_time = std::chrono::milliseconds(20);
constexpr auto deferred_watch_interval = std::chrono::milliseconds(10);
constexpr int lock_spin_rounds = 100;

struct work_item {
    LPTHREAD_START_ROUTINE function;
    PVOID context;
    clock::time_point queued;
    unsigned long long serial;
    // The thread that queued it deferred (its t_deferred's address) until it is released; null otherwise.
    const void* deferred_by = nullptr;
};

class thread_pool;

// The pool whose worker the current thread is, if any.
thread_local thread_pool* t_pool = nullptr;
thread_local int t_blocking_depth = 0;
// The deferred items this thread queued and has not taken back yet, and whether some are not released.
thread_local unsigned t_deferred = 0;
thread_local bool t_deferred_held = false;

unsigned max_threads_setting() {
    if (const char* text = std::getenv("KRX_THREADPOOL_MAX")) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && value > 0 && value <= 65536)
            return static_cast<unsigned>(value);
    }
    return default_max_threads;
}

class thread_pool {
public:
    thread_pool()
        : m_max(max_threads_setting()),
          m_target(std::min(m_max, std::max(2u, std::thread::hardware_concurrency()))) {}

    BOOL queue(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags) {
        // The sleepers are woken once the lock is released (the guard below ends first): woken under
        // it, they would at once block on it again.
        wakes_after_unlock wakes;
        std::unique_lock lock(m_lock, std::defer_lock);
        lock_briskly(lock);
        unsigned long long serial = ++m_serial;
        try {
            m_queue.push_back(work_item{function, context, clock::now(), serial});
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        if (m_idle > 0)
            wakes.work = 1;
        wake_watchdog(lock, wakes);
        const bool long_function = (flags & WT_EXECUTELONGFUNCTION) != 0;
        if (!wants_thread(long_function))
            return TRUE;
        if (spawn(lock) || m_threads > 0)
            return TRUE;
        // No thread exists to run it: take it back, untouched.
        auto it = std::find_if(m_queue.begin(), m_queue.end(),
                               [&](const work_item& item) { return item.serial == serial; });
        if (it != m_queue.end())
            m_queue.erase(it);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    std::uint64_t queue_deferred(LPTHREAD_START_ROUTINE function, PVOID context) {
        wakes_after_unlock wakes;
        std::unique_lock lock(m_lock, std::defer_lock);
        lock_briskly(lock);
        // Without any thread nobody could run it should its owner block.
        if (m_threads == 0 && !spawn(lock))
            return 0;
        unsigned long long serial = ++m_serial;
        try {
            m_queue.push_back(work_item{function, context, clock::now(), serial, &t_deferred});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        ++m_deferred;
        ++t_deferred;
        t_deferred_held = true;
        wake_watchdog(lock, wakes);
        return serial;
    }

    bool take_back(std::uint64_t serial) {
        if (t_deferred > 0 && --t_deferred == 0)
            t_deferred_held = false;
        std::unique_lock lock(m_lock, std::defer_lock);
        lock_briskly(lock);
        auto it = std::find_if(m_queue.begin(), m_queue.end(),
                               [&](const work_item& item) { return item.serial == serial; });
        if (it == m_queue.end())
            return false;
        if (it->deferred_by)
            --m_deferred;
        m_queue.erase(it);
        return true;
    }

    // The calling thread is about to block: its deferred items become ordinary ones, with threads for them.
    void release_deferred_of_caller() {
        wakes_after_unlock wakes;
        std::unique_lock lock(m_lock, std::defer_lock);
        lock_briskly(lock);
        release(lock, wakes, [](const work_item& item) { return item.deferred_by == &t_deferred; });
    }

    void begin_blocking() {
        std::unique_lock lock(m_lock);
        ++m_blocked;
        if (wants_thread(false))
            spawn(lock);
    }

    void end_blocking() {
        std::lock_guard guard(m_lock);
        --m_blocked;
    }

private:
    // Sleepers to wake once the lock is released.
    struct wakes_after_unlock {
        thread_pool* pool = nullptr;
        unsigned work = 0;
        bool watch = false;
        ~wakes_after_unlock() {
            if (!pool)
                return;
            for (unsigned i = 0; i < work; ++i)
                pool->m_work.notify_one();
            if (watch)
                pool->m_watch.notify_one();
        }
    };

    // The lock is held only for a few instructions at a time: a short spin is cheaper than a sleep on it.
    static void lock_briskly(std::unique_lock<std::mutex>& lock) {
        for (int i = 0; i < lock_spin_rounds; ++i) {
            if (lock.try_lock())
                return;
            krx::platform::cpu_pause();
        }
        lock.lock();
    }

    unsigned running() const { return m_threads - m_idle - m_blocked; }
    // The items that threads may take: the deferred ones wait for their owners.
    std::size_t ready() const { return m_queue.size() - m_deferred; }

    // Under m_lock: whether queued items need another thread.
    bool wants_thread(bool long_function) const {
        if (ready() <= m_idle || m_threads >= m_max)
            return false;
        return long_function || m_threads == 0 || running() < m_target;
    }

    // Under m_lock: wakes the watchdog if it sleeps, and starts it if it never ran.
    void wake_watchdog(std::unique_lock<std::mutex>& lock, wakes_after_unlock& wakes) {
        wakes.pool = this;
        if (m_watchdog_asleep) {
            m_watchdog_asleep = false;
            wakes.watch = true;
        }
        start_watchdog(lock);
    }

    // Under m_lock: makes the deferred items that match ordinary ones, with threads for them.
    template <class Match>
    void release(std::unique_lock<std::mutex>& lock, wakes_after_unlock& wakes, Match match) {
        unsigned released = 0;
        for (work_item& item : m_queue) {
            if (item.deferred_by && match(item)) {
                item.deferred_by = nullptr;
                --m_deferred;
                ++released;
            }
        }
        if (released == 0)
            return;
        wakes.pool = this;
        wakes.work = std::min(released, m_idle);
        for (unsigned started = wakes.work; started < released && wants_thread(false); ++started) {
            if (!spawn(lock))
                break;
        }
    }

    // Under m_lock: the first item a thread may take, or the end.
    std::deque<work_item>::iterator first_ready() {
        if (m_deferred == 0)
            return m_queue.begin();
        return std::find_if(m_queue.begin(), m_queue.end(),
                            [](const work_item& item) { return item.deferred_by == nullptr; });
    }

    // Starts a worker; the lock is released meanwhile. False when no thread could be made.
    bool spawn(std::unique_lock<std::mutex>& lock) {
        ++m_threads;
        lock.unlock();
        bool made = true;
        try {
            std::thread(&thread_pool::worker, this).detach();
        } catch (...) {
            made = false;
        }
        lock.lock();
        if (!made)
            --m_threads;
        return made;
    }

    void start_watchdog(std::unique_lock<std::mutex>& lock) {
        if (m_watchdog)
            return;
        m_watchdog = true;
        lock.unlock();
        try {
            std::thread(&thread_pool::watchdog, this).detach();
        } catch (...) {
            // Without it the pool still grows on every announced block.
        }
        lock.lock();
    }

    void worker() {
        t_pool = this;
        reset_inherited_priority();
        std::unique_lock lock(m_lock);
        for (;;) {
            if (ready() == 0) {
                // Idle workers sleep until an item comes: a spinning one would burn a processor under a
                // steady stream of items, and the hot paths (the remote calls) no longer go through here.
                ++m_idle;
                bool has_work = m_work.wait_for(lock, idle_timeout, [&] { return ready() != 0; });
                --m_idle;
                if (!has_work) {
                    --m_threads;
                    return;
                }
            }
            auto next = first_ready();
            work_item item = *next;
            m_queue.erase(next);
            m_last_start = clock::now();
            lock.unlock();
            item.function(item.context);
            lock_briskly(lock);
        }
    }

    void watchdog() {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_queue.empty()) {
                // Until an item is queued; the queue wakes it only from this sleep.
                m_watchdog_asleep = true;
                m_watch.wait(lock, [&] { return !m_watchdog_asleep; });
                continue;
            }
            m_watch.wait_for(lock, m_deferred > 0 ? deferred_watch_interval : watch_interval);
            auto now = clock::now();
            if (m_deferred > 0) {
                // The threads are woken at the block's end, under the lock (the watchdog holds it): this is
                // the rare path of an owner held up.
                wakes_after_unlock wakes;
                release(lock, wakes,
                        [&](const work_item& item) { return now - item.queued >= deferred_stall_time; });
            }
            auto head = first_ready();
            if (head != m_queue.end() && m_idle == 0 && m_threads < m_max &&
                now - head->queued >= stall_time && now - m_last_start >= stall_time)
                spawn(lock);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_watch;
    std::deque<work_item> m_queue;
    const unsigned m_max;
    const unsigned m_target;
    unsigned m_threads = 0;
    unsigned m_idle = 0;
    unsigned m_blocked = 0;
    std::size_t m_deferred = 0; // the queue's deferred items
    unsigned long long m_serial = 0;
    clock::time_point m_last_start{};
    bool m_watchdog = false;
    bool m_watchdog_asleep = false;
};

thread_pool& pool() {
    static thread_pool* instance = new thread_pool; // never destroyed: workers may run during exit
    return *instance;
}

thread_pool& timer_pool() {
    static thread_pool* instance = new thread_pool;
    return *instance;
}

} // namespace

BOOL queue_timer_work(LPTHREAD_START_ROUTINE function, PVOID context) {
    return timer_pool().queue(function, context, 0);
}

} // namespace krx::platform::kernel

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags) {
    if (!function) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return krx::platform::kernel::pool().queue(function, context, flags);
}

namespace krx::platform {

blocking_region::blocking_region() {
    // The items this thread deferred do not wait behind its block.
    if (kernel::t_deferred_held) {
        kernel::t_deferred_held = false;
        kernel::pool().release_deferred_of_caller();
    }
    if (kernel::t_pool && kernel::t_blocking_depth++ == 0)
        kernel::t_pool->begin_blocking();
}

blocking_region::~blocking_region() {
    if (kernel::t_pool && --kernel::t_blocking_depth == 0)
        kernel::t_pool->end_blocking();
}

std::uint64_t queue_deferred_work(LPTHREAD_START_ROUTINE function, PVOID context) {
    return function ? kernel::pool().queue_deferred(function, context) : 0;
}

bool take_back_work(std::uint64_t ticket) {
    return ticket != 0 && kernel::pool().take_back(ticket);
}

} // namespace krx::platform
