// The timer library: one thread keeps the armed timers and queues each firing on the library's own pool
// (timer_pool.h), which work items of the common pool cannot use up.
//
// A firing carries the arming (generation) it belongs to; it runs only when its timer still exists with
// that arming, so a re-armed or cleared timer never runs a stale firing. clear removes the timer and then
// waits until no thread touches its callback any more (a call, or the release of a finished one-shot); the
// removal and the check a firing makes before it runs happen under the same lock, so nothing starts after
// clear returns.
#include "clock.h"
#include "timer_pool.h"

#include <krx/platform/blocking.h>
#include <krx/timer.h>
#include <win/error.h>
#include <win/threadpool.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace krx::timer {

namespace {

using clock = std::chrono::steady_clock;

struct timer_entry {
    ULONG id = 0;
    IKrxTimerCallback* callback = nullptr; // the library holds one reference while the entry is in the table
    clock::duration period{};
    bool periodic = false;
    bool armed = false;
    bool removed = false;  // out of the table
    bool retiring = false; // a thread is releasing the library's reference; the entry leaves after it
    clock::time_point due{};
    unsigned long long generation = 0;
    unsigned queued = 0; // firings queued and not yet begun
    unsigned busy = 0;   // threads that may still touch the callback: calls and releases
};

struct firing {
    std::shared_ptr<timer_entry> entry;
    unsigned long long generation;
};

// The timer whose callback the current thread runs, so that clear from inside it does not wait for itself.
thread_local const timer_entry* t_running = nullptr;

// Every field of every entry is guarded by the service's lock. The lock is never held while a callback's
// methods run, except AddRef when a timer is created or a call begins.
class timer_service {
public:
    HRESULT create(ULONG id, IKrxTimerCallback* callback, ULONG milliseconds, bool periodic) {
        std::lock_guard guard(m_lock);
        auto& entry = m_entries[{callback, id}];
        if (!entry) {
            entry = std::make_shared<timer_entry>();
            entry->id = id;
            entry->callback = callback;
            callback->AddRef();
        } else if (entry->retiring) {
            // The reference being released belonged to the finished arming; this arming takes its own.
            entry->retiring = false;
            callback->AddRef();
        }
        entry->period = std::chrono::milliseconds(milliseconds);
        entry->periodic = periodic;
        entry->armed = true;
        entry->due = platform::clock_detail::now() + entry->period;
        ++entry->generation;
        start_thread();
        m_wake.notify_one();
        return S_OK;
    }

    HRESULT clear(ULONG id, IKrxTimerCallback* callback) {
        std::unique_lock lock(m_lock);
        auto it = m_entries.find({callback, id});
        if (it == m_entries.end())
            return S_FALSE;
        auto entry = std::move(it->second);
        m_entries.erase(it);
        entry->removed = true;
        entry->armed = false;
        const bool release = !entry->retiring;
        const unsigned own = t_running == entry.get() ? 1 : 0;
        std::optional<krx::platform::blocking_region> blocking;
        while (entry->busy > own) {
            if (!blocking)
                blocking.emplace();
            m_done.wait(lock);
        }
        lock.unlock();
        if (release)
            callback->Release();
        return S_OK;
    }

    void switch_on(bool on) {
        {
            std::lock_guard guard(m_lock);
            m_on = on;
            start_thread();
        }
        // Switched off, the thread finds out at its next due time and fires nothing; switched on, it
        // looks at the table again at once. Woken after the lock is released.
        if (on)
            m_wake.notify_one();
    }

    static DWORD run_firing(LPVOID context);

    // The test clock was installed, moved or removed: fires what fell due on it before returning.
    void clock_moved() {
        std::lock_guard guard(m_lock);
        if (m_on) {
            auto now = platform::clock_detail::now();
            for (auto& [key, entry] : m_entries) {
                if (entry->armed && entry->due <= now)
                    fire(entry, now);
            }
        }
        m_wake.notify_one();
    }

private:
    // Under m_lock.
    void start_thread() {
        if (m_thread_started)
            return;
        try {
            std::thread(&timer_service::run, this).detach();
            m_thread_started = true;
        } catch (...) {
            // Tried again at the next create or start.
        }
    }

    // Under m_lock: whether the entry is a one-shot that is over, so the library's reference can go.
    static bool spent(const timer_entry& entry, unsigned busy) {
        return !entry.removed && !entry.armed && !entry.retiring && entry.queued == 0 && entry.busy == busy;
    }

    // Called with the lock held and the entry marked retiring and counted busy by the caller; releases the
    // library's reference without the lock, then takes the entry out of the table unless it was re-armed.
    void retire(std::unique_lock<std::mutex>& lock, timer_entry& entry) {
        lock.unlock();
        entry.callback->Release();
        lock.lock();
        if (entry.retiring && !entry.removed) {
            entry.removed = true;
            m_entries.erase({entry.callback, entry.id});
        }
        --entry.busy;
        m_done.notify_all();
    }

    void run() {
        std::unique_lock lock(m_lock);
        for (;;) {
            auto now = platform::clock_detail::now();
            auto next = clock::time_point::max();
            std::vector<std::shared_ptr<timer_entry>> spent_entries;
            if (m_on) {
                for (auto& [key, entry] : m_entries) {
                    if (entry->armed && entry->due <= now)
                        fire(entry, now);
                    if (entry->armed)
                        next = std::min(next, entry->due);
                    else if (spent(*entry, 0)) // a one-shot whose firing could not be queued
                        spent_entries.push_back(entry);
                }
            }
            if (!spent_entries.empty()) {
                for (auto& entry : spent_entries) {
                    entry->retiring = true;
                    ++entry->busy;
                }
                for (auto& entry : spent_entries)
                    retire(lock, *entry);
                continue;
            }
            // The test clock moves only by a call, which wakes this thread.
            if (next == clock::time_point::max() || platform::clock_detail::is_manual())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    // Under m_lock: queues one call of a due timer and arms its next period.
    void fire(const std::shared_ptr<timer_entry>& entry, clock::time_point now) {
        if (entry->periodic) {
            entry->due += entry->period;
            if (entry->due <= now)
                entry->due = now + entry->period; // fell behind (or the service was off): no burst
        } else {
            entry->armed = false;
        }
        auto* item = new (std::nothrow) firing{entry, entry->generation};
        if (!item)
            return;
        ++entry->queued;
        if (!platform::kernel::queue_timer_work(&timer_service::run_firing, item)) {
            --entry->queued;
            delete item; // this call is lost; a periodic timer fires again one period later
        }
    }

    void finish_firing(const firing& item);

    std::mutex m_lock;
    std::condition_variable m_wake; // the timer thread: the table or the switch changed
    std::condition_variable m_done; // clear: an entry's busy count fell
    std::map<std::pair<IKrxTimerCallback*, ULONG>, std::shared_ptr<timer_entry>> m_entries;
    bool m_on = false;
    bool m_thread_started = false;
};

timer_service& service() {
    // Never destroyed: firings may run during exit.
    static timer_service* instance = [] {
        auto* created = new timer_service;
        platform::clock_detail::set_clock_listener([] { service().clock_moved(); });
        return created;
    }();
    return *instance;
}

DWORD timer_service::run_firing(LPVOID context) {
    std::unique_ptr<firing> item(static_cast<firing*>(context));
    service().finish_firing(*item);
    return 0;
}

void timer_service::finish_firing(const firing& item) {
    timer_entry& entry = *item.entry;
    std::unique_lock lock(m_lock);
    --entry.queued;
    const bool current = !entry.removed && entry.generation == item.generation;
    if (current && !m_on) {
        // Switched off since it was queued: held as a firing that falls due now, for the next start.
        entry.armed = true;
        entry.due = std::min(entry.due, platform::clock_detail::now());
    }
    const bool run = current && m_on;
    if (run) {
        ++entry.busy;
        entry.callback->AddRef(); // kept through the call even if the timer is cleared inside it
        lock.unlock();
        const timer_entry* outer = t_running;
        t_running = &entry;
        entry.callback->OnTimer(entry.id);
        t_running = outer;
        entry.callback->Release();
        lock.lock();
    }
    if (spent(entry, run ? 1 : 0)) {
        // The one call of a one-shot timer is over (or was dropped for a newer arming that is over too).
        entry.retiring = true;
        if (!run)
            ++entry.busy;
        retire(lock, entry);
    } else if (run) {
        --entry.busy;
        m_done.notify_all(); // a clear from inside another call of this timer waits for the count to reach 1
    }
}

} // namespace

HRESULT create(ULONG id, IKrxTimerCallback* callback, ULONG milliseconds, bool periodic) {
    if (!callback)
        return E_POINTER;
    if (periodic && milliseconds == 0)
        return E_INVALIDARG;
    return service().create(id, callback, milliseconds, periodic);
}

HRESULT clear(ULONG id, IKrxTimerCallback* callback) {
    if (!callback)
        return E_POINTER;
    return service().clear(id, callback);
}

HRESULT start() {
    service().switch_on(true);
    return S_OK;
}

HRESULT stop() {
    service().switch_on(false);
    return S_OK;
}

} // namespace krx::timer
