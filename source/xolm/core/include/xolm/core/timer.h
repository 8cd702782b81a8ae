// tarnwick::timer: the module's own timers. One thread measures time on the performance counter and, when
// a timer is due, queues a timer_event whose run calls the callback on the thread pool, never on the timer
// thread. A timer is named by (callback, id). Callers may hold the model lock (model lock, then timer
// lock); the timer thread never takes the model lock, and never holds the timer lock while a callback runs.
#pragma once

#include <xolm/core/event.h>

#include <win/synch.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick::timer {

class callback {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    // Runs on a thread-pool thread, possibly while another timer of the same object runs.
    virtual void on_timer(std::uint32_t id) = 0;

protected:
    ~callback() = default;
};

// A timer's name: its callback and id.
struct timer_name {
    callback* target;
    std::uint32_t id;
};

// Callbacks let go after the timer lock is left.
class release_later;

// Holds a reference on the callback while it lives.
class timer_event : public event {
public:
    timer_event(callback* target, std::uint32_t id) noexcept;
    ~timer_event() override;
    void run() override;

private:
    callback* m_callback;
    std::uint32_t m_id;
};

// The armed timers, in arming order, on counter ticks; guarded by its own lock (the timer lock). The
// module keeps one; it is a type of its own so that a pass can be driven at a chosen time. A pair's entry
// is found by a hash of the pair and the next due entry is at the top of a heap, so that arming, stopping
// and a pass cost no walk over every armed timer.
class timer_list {
public:
    static constexpr std::int64_t wait_forever = -1;

    timer_list() noexcept;
    ~timer_list();
    timer_list(const timer_list&) = delete;
    timer_list& operator=(const timer_list&) = delete;

    // Re-arms the entry of (callback, id) from now, or adds one; never a second entry for the pair. True
    // when the entry is now the next one due (a thread waiting for an other one must look again).
    bool start(callback* target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now);
    // Adds an entry without looking for one of the pair; true as for start.
    bool add(callback* target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now);
    // Removes the first entry of the pair, if any.
    void stop(callback* target, std::uint32_t id) noexcept;
    // start and stop for each name in turn, in one hold of the lock and at one now: the same entries, due
    // times, arming order and references as the calls one by one. When many entries change, the heap is
    // rebuilt once instead of mended for each. start_many is true when an entry of the names is the next
    // one due after it. A failure to arm one name leaves those before it armed.
    bool start_many(std::span<const timer_name> names, bool repeat, std::int64_t period, std::int64_t now);
    void stop_many(std::span<const timer_name> names) noexcept;
    // start_many and stop_many handed over, for a thread that does them soon: the caller does not wait
    // for them. Every other call on the list does first what was handed over, in its order, so each sees
    // the list as if they had been done when handed over. A hand-over that finds no memory is done at once.
    void hand_over_start_many(std::vector<timer_name> names, bool repeat, std::int64_t period,
                              std::int64_t now);
    void hand_over_stop_many(std::vector<timer_name> names) noexcept;
    // Does now what was handed over.
    void settle() noexcept;

    // Queues an event for every due entry, in arming order: a one-shot entry goes, a periodic one moves on
    // by one period (start += period), so it keeps the cadence of its first due time and fires once per
    // pass however late the pass is. Returns the ticks until the next due entry (0 when one is due
    // already), or wait_forever when none is armed.
    std::int64_t pass(std::int64_t now);

    std::size_t size() noexcept;

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct entry {
        std::int64_t start;
        std::int64_t period;
        callback* target;    // one reference held; null in a free slot
        std::uint64_t order; // arming order
        std::uint32_t id;
        std::uint32_t heap_at;   // place in m_heap
        std::uint32_t next_same; // the pair's next entry in arming order, or none
        bool repeat;
    };
    struct pair_hash {
        std::size_t operator()(const std::pair<callback*, std::uint32_t>& pair) const noexcept;
    };

    // Room for as many new entries, so that new_entry allocates nothing.
    void make_room(std::size_t count);
    // Takes a free slot for a new entry at the end of the heap; sifted into place when asked.
    std::uint32_t new_entry(callback* target, std::uint32_t id, bool repeat, std::int64_t period,
                            std::int64_t now, bool sift);
    // start's work under the lock; the entry's slot. Without sift the heap is left to a rebuild.
    std::uint32_t arm(callback* target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now,
                      bool sift);
    // Whether a batch of as many changes rebuilds the heap rather than mending it for each.
    bool rebuild_for(std::size_t changes) const noexcept;
    void heap_rebuild() noexcept;
    using first_map = std::unordered_map<std::pair<callback*, std::uint32_t>, std::uint32_t, pair_hash>;

    // Takes an entry that is out of the heap out of its pair's chain and of use; place is the pair's.
    void unlink(std::uint32_t slot) noexcept;
    void unlink(std::uint32_t slot, first_map::iterator place) noexcept;
    // Drops the pairs left without an entry.
    void drop_unused() noexcept;
    bool earlier(std::uint32_t a, std::uint32_t b) const noexcept;
    void heap_up(std::uint32_t at) noexcept;
    void heap_down(std::uint32_t at) noexcept;
    void heap_fix(std::uint32_t at) noexcept;
    void heap_remove(std::uint32_t at) noexcept;

    struct handed {
        std::vector<timer_name> names;
        bool start;
        bool repeat;
        std::int64_t period;
        std::int64_t now;
    };
    // start_many and stop_many without the lock, which the caller holds; stop_many's references go to
    // `released`, let go once the lock is left.
    bool start_many_held(std::span<const timer_name> names, bool repeat, std::int64_t period,
                         std::int64_t now);
    void stop_many_held(std::span<const timer_name> names, release_later& released) noexcept;
    // With the lock held: does what was handed over, in its order. A start that finds no memory stays
    // first (doing it again re-arms the same entries to the same times) and its failure is thrown.
    void do_handed(release_later& released);
    // The same, never throwing: when a start stays, the names of the stop that follows (given) are taken
    // out of the starts left, as the stop would leave them; true when nothing is left.
    bool do_handed(release_later& released, std::span<const timer_name> stopping) noexcept;

    CRITICAL_SECTION m_lock;
    std::vector<entry> m_slots;
    std::vector<std::uint32_t> m_free;
    std::vector<std::uint32_t> m_heap;
    // Each armed pair's first entry in arming order; `none` for a pair left without one (m_unused of them).
    first_map m_first;
    std::size_t m_unused = 0;
    std::uint64_t m_order = 0;
    std::deque<handed> m_handed;
};

// Counted starts and stops of the thread; the first start reads the counter frequency and starts it, the
// stop that brings the count to 0 ends it and waits for it. Armed timers survive a stop. The OS thread is
// kept from that stop to the next first start, and ends at the module's unload or the process's exit.
void start_thread();
void stop_thread();

// The module's timers, in milliseconds. start re-arms the timer of the pair (or arms it); add arms a new
// entry without looking for one; both wake the thread when the entry is the next one due. stop disarms
// the first entry of the pair, if any. start_many and stop_many do as start and stop for each name, in one
// pass over the list; start_many wakes the thread once, when an entry of the names is the next one due.
void start(callback* target, std::uint32_t id, bool repeat, std::uint32_t milliseconds);
void add(std::uint32_t id, callback* target, std::uint32_t milliseconds, bool repeat);
void stop(std::uint32_t id, callback* target) noexcept;
void start_many(std::span<const timer_name> names, bool repeat, std::uint32_t milliseconds);
void stop_many(std::span<const timer_name> names) noexcept;
// The same, a batch handed to the thread taken as it is instead of copied.
void start_many(std::vector<timer_name>&& names, bool repeat, std::uint32_t milliseconds);
void stop_many(std::vector<timer_name>&& names) noexcept;

// True on the timer thread, which must never take the model lock.
bool on_timer_thread() noexcept;

// Makes the thread read the counter again now (for a clock that was moved by hand).
void wake() noexcept;

} // namespace tarnwick::timer
