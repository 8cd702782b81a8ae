#include <mibdevice/poll_scheduler.h>

#include <gtest/gtest.h>
#include <krx/platform/test_clock.h>
#include <krx/testing/eventually.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace mibdevice {
namespace {

// A unit that records its firings; a firing can be held until the test lets it go.
class recording_unit final : public IKrxTimerCallback {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != IID_IKrxTimerCallback) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IKrxTimerCallback*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return --m_references; }
    HRESULT OnTimer(ULONG id) override {
        const std::size_t running = ++m_running;
        for (std::size_t most = m_most.load();
             running > most && !m_most.compare_exchange_weak(most, running);) {
        }
        {
            std::unique_lock lock(m_mutex);
            m_fired.push_back(id);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
        }
        --m_running;
        return S_OK;
    }

    std::vector<ULONG> fired() {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }
    // The most firings that ran at once. A pool item runs its firings one after another, but an item
    // that ends and a new one may run on different pool threads, so threads are not counted.
    std::size_t most_at_once() const { return m_most.load(); }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_fired.size() >= count; });
    }
    void hold(bool on) {
        std::lock_guard lock(m_mutex);
        m_hold = on;
        m_changed.notify_all();
    }
    ULONG references() const { return m_references.load(); }
    // Waits until no firing holds the unit any more, so that it may go.
    void settle() {
        krx::testing::eventually([&] { return m_references.load() == 1; });
    }

private:
    std::atomic<ULONG> m_references{1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ULONG> m_fired;
    std::atomic<std::size_t> m_running{0};
    std::atomic<std::size_t> m_most{0};
    bool m_hold = false;
};

// A firing that has not come within this real time did not come.
constexpr auto quiet = 150ms;

class PollScheduler : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_started)
            m_scheduler.stop();
        m_unit.settle();
    }
    void start() {
        m_scheduler.start();
        m_started = true;
    }
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        m_scheduler.wake();
    }

    krx::platform::test_clock m_clock;
    poll_scheduler m_scheduler;
    recording_unit m_unit;
    bool m_started = false;
};

TEST_F(PollScheduler, fires_when_the_test_clock_reaches_the_delay_and_only_then) {
    start();
    m_scheduler.schedule(1, &m_unit, 540000, false, true);
    advance(539999ms);
    EXPECT_FALSE(m_unit.wait_for(1, quiet));
    advance(1ms);
    ASSERT_TRUE(m_unit.wait_for(1));
    EXPECT_EQ(m_unit.fired(), std::vector<ULONG>{1});
    advance(600000ms);
    EXPECT_FALSE(m_unit.wait_for(2, quiet)) << "a one-shot entry is gone once it has fired";
}

TEST_F(PollScheduler, a_long_delay_alone_makes_the_thread_wait_not_spin) {
    start();
    m_scheduler.schedule(1, &m_unit, 540000, false, true);
    // The pass that saw the new entry: from then on the thread waits for the entry's time.
    ASSERT_TRUE(krx::testing::eventually([&] { return m_scheduler.passes() >= 2; }));
    auto before = m_scheduler.passes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_scheduler.passes(), before);
}

TEST_F(PollScheduler, zero_delay_fires_at_once) {
    start();
    m_scheduler.schedule(0, &m_unit, 0, false, true);
    ASSERT_TRUE(m_unit.wait_for(1));
}

TEST_F(PollScheduler, arming_again_keeps_one_entry_with_the_second_delay) {
    start();
    m_scheduler.schedule(1, &m_unit, 100000, false, true);
    m_scheduler.schedule(1, &m_unit, 50, false, true);
    advance(50ms);
    ASSERT_TRUE(m_unit.wait_for(1));
    advance(200000ms);
    EXPECT_FALSE(m_unit.wait_for(2, quiet));
}

// Among many entries each fires at its own time, in the order they come due; an entry armed again moves to
// its new time and a cancelled one never fires.
TEST_F(PollScheduler, many_entries_fire_in_the_order_they_come_due) {
    start();
    for (LONG id = 1; id <= 20; ++id)
        m_scheduler.schedule(id, &m_unit, (21 - id) * 1000, false, true);
    m_scheduler.schedule(20, &m_unit, 30000, false, true);
    m_scheduler.cancel(10, &m_unit);
    std::size_t count = 0;
    for (LONG second = 1; second <= 20; ++second) {
        advance(1000ms);
        const LONG due = 21 - second;
        if (due == 20 || due == 10) {
            EXPECT_FALSE(m_unit.wait_for(count + 1, quiet)) << "entry " << due << " at second " << second;
            continue;
        }
        ASSERT_TRUE(m_unit.wait_for(++count)) << "second " << second;
        EXPECT_EQ(m_unit.fired().back(), static_cast<ULONG>(due)) << "second " << second;
    }
    advance(10000ms);
    ASSERT_TRUE(m_unit.wait_for(++count));
    EXPECT_EQ(m_unit.fired().back(), 20u);
    EXPECT_FALSE(m_scheduler.armed(20, &m_unit));
}

// A burst of short firings runs on at most two pool items at once, each firing once, and a drain waits for
// all.
TEST_F(PollScheduler, a_burst_of_short_firings_takes_two_pool_threads_at_most) {
    start();
    for (LONG id = 0; id < 200; ++id)
        m_scheduler.schedule(id, &m_unit, 0, false, false);
    ASSERT_TRUE(m_unit.wait_for(200));
    m_scheduler.drain();
    EXPECT_EQ(m_scheduler.in_flight(), 0u);
    auto fired = m_unit.fired();
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(std::adjacent_find(fired.begin(), fired.end()), fired.end()) << "one firing each";
    EXPECT_EQ(fired.size(), 200u);
    EXPECT_LE(m_unit.most_at_once(), 2u);
}

TEST_F(PollScheduler, entries_are_told_apart_by_id_and_unit) {
    recording_unit other;
    start();
    m_scheduler.schedule(0, &m_unit, 10, false, true);
    m_scheduler.schedule(1, &m_unit, 20, false, true);
    m_scheduler.schedule(0, &other, 10, false, true);
    m_scheduler.cancel(0, &m_unit);
    advance(20ms);
    ASSERT_TRUE(m_unit.wait_for(1));
    ASSERT_TRUE(other.wait_for(1));
    EXPECT_EQ(m_unit.fired(), std::vector<ULONG>{1});
    EXPECT_EQ(other.fired(), std::vector<ULONG>{0});
    other.settle();
}

TEST_F(PollScheduler, nothing_is_stored_while_stopped_and_a_cancel_then_holds) {
    m_scheduler.schedule(1, &m_unit, 10, false, true);
    start();
    advance(1000ms);
    EXPECT_FALSE(m_unit.wait_for(1, quiet));

    // A unit replaced while the service is stopped cancels its entries then: none of them may fire on it
    // after the next start, when it may be gone.
    m_scheduler.schedule(2, &m_unit, 10, false, true);
    m_scheduler.schedule(3, &m_unit, 10, false, true);
    m_scheduler.stop();
    m_scheduler.cancel(2, &m_unit);
    EXPECT_FALSE(m_scheduler.armed(2, &m_unit));
    advance(1000ms);
    EXPECT_FALSE(m_unit.wait_for(1, quiet)) << "a stopped scheduler fires nothing, though its thread stays";
    m_scheduler.start();
    ASSERT_TRUE(m_unit.wait_for(1)) << "an entry left from the earlier run fires once due";
    EXPECT_FALSE(m_unit.wait_for(2, quiet));
    EXPECT_EQ(m_unit.fired(), std::vector<ULONG>{3});
}

TEST_F(PollScheduler, a_stop_without_a_start_leaves_the_next_start_running) {
    m_scheduler.stop();
    start();
    m_scheduler.schedule(1, &m_unit, 0, false, true);
    ASSERT_TRUE(m_unit.wait_for(1));
}

TEST_F(PollScheduler, drain_waits_for_every_firing_in_flight_after_a_stop_or_an_end) {
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "end" : "stop");
        recording_unit unit;
        start();
        unit.hold(true);
        m_scheduler.schedule(1, &unit, 0, false, true);
        ASSERT_TRUE(unit.wait_for(1));
        if (end)
            m_scheduler.end();
        else
            m_scheduler.stop();
        m_started = false;
        EXPECT_EQ(m_scheduler.in_flight(), 1u);
        std::atomic<bool> drained{false};
        std::thread waiter([&] {
            m_scheduler.drain();
            drained = true;
        });
        // The held firing proves the window: drain cannot have returned while it runs.
        EXPECT_FALSE(drained.load());
        m_scheduler.schedule(2, &unit, 0, false, true);
        EXPECT_FALSE(m_scheduler.armed(2, &unit)) << "nothing is armed once stopped or ended";
        unit.hold(false);
        waiter.join();
        EXPECT_TRUE(drained.load());
        EXPECT_EQ(m_scheduler.in_flight(), 0u);
        EXPECT_EQ(unit.references(), 1u) << "the firing released its unit before drain returned";
    }
}

// A stop that comes while the thread fires: once it and the drain after it have returned, nothing more
// fires until the next start, which fires again.
TEST_F(PollScheduler, nothing_fires_between_a_stop_and_the_next_start) {
    recording_unit unit;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        start();
        const std::size_t before = unit.fired().size();
        // A period of 0 fires at every pass, and the thread passes again at once.
        m_scheduler.schedule(1, &unit, 0, true, false);
        ASSERT_TRUE(unit.wait_for(before + 3));
        m_scheduler.stop();
        m_started = false;
        m_scheduler.drain();
        const std::size_t stopped = unit.fired().size();
        for (int i = 0; i < 20; ++i)
            advance(1ms);
        EXPECT_FALSE(unit.wait_for(stopped + 1, round == 0 ? quiet : 0ms));
        ASSERT_EQ(unit.fired().size(), stopped);
    }
    m_scheduler.cancel(1, &unit);
    unit.settle();
}

TEST_F(PollScheduler, a_repeating_entry_keeps_its_fixed_rate) {
    start();
    m_scheduler.schedule(3, &m_unit, 1000, true, true);
    advance(1000ms);
    ASSERT_TRUE(m_unit.wait_for(1));
    advance(1000ms);
    ASSERT_TRUE(m_unit.wait_for(2));
    m_scheduler.cancel(3, &m_unit);
    advance(5000ms);
    EXPECT_FALSE(m_unit.wait_for(3, quiet));
}

TEST_F(PollScheduler, a_queued_firing_holds_a_reference_until_it_has_run) {
    start();
    m_unit.hold(true);
    m_scheduler.schedule(1, &m_unit, 0, false, true);
    ASSERT_TRUE(m_unit.wait_for(1));
    EXPECT_EQ(m_unit.references(), 2u);
    // The scheduler stops while the firing runs; the firing keeps its reference until it ends.
    m_scheduler.stop();
    m_started = false;
    EXPECT_EQ(m_unit.references(), 2u);
    m_unit.hold(false);
    m_unit.settle();
    EXPECT_EQ(m_unit.references(), 1u);
}

TEST_F(PollScheduler, a_unit_may_arm_itself_again_from_its_own_firing) {
    // The scheduler calls no unit under its lock, so a unit that re-arms from OnTimer (holding its own lock)
    // does not deadlock.
    class rearming final : public IKrxTimerCallback {
    public:
        explicit rearming(poll_scheduler& scheduler) : m_scheduler(scheduler) {}
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++m_references; }
        ULONG Release() override { return --m_references; }
        HRESULT OnTimer(ULONG id) override {
            std::lock_guard lock(m_module_lock);
            if (++m_count < 3)
                m_scheduler.schedule(static_cast<LONG>(id), this, 0, false, true);
            return S_OK;
        }
        std::atomic<int> m_count{0};
        std::atomic<ULONG> m_references{1};

    private:
        poll_scheduler& m_scheduler;
        std::mutex m_module_lock;
    } unit(m_scheduler);
    start();
    m_scheduler.schedule(5, &unit, 0, false, true);
    EXPECT_TRUE(krx::testing::eventually([&] { return unit.m_count >= 3 && unit.m_references == 1; }));
    EXPECT_EQ(unit.m_count, 3);
    EXPECT_EQ(unit.m_references, 1u);
}

// Units armed together fire as they would armed one by one, whether the due order is rebuilt (many of its
// entries re-armed) or each is moved (a few): each at its last arming's time, new ones among them, while the
// entries left out keep theirs and those cancelled, before the batch or after it, never fire.
TEST_F(PollScheduler, units_armed_together_fire_as_if_armed_one_by_one) {
    struct row {
        const char* name;
        std::size_t together; // of the 40 units, the first ones re-armed together
    };
    for (const row& r : {row{"many", 30}, row{"few", 3}}) {
        SCOPED_TRACE(r.name);
        constexpr std::size_t count = 40;
        std::vector<std::unique_ptr<recording_unit>> units;
        for (std::size_t i = 0; i < count + 2; ++i)
            units.push_back(std::make_unique<recording_unit>());
        poll_scheduler scheduler;
        scheduler.start();
        // (unit, id) -> the milliseconds from the start at which it is due.
        std::map<std::pair<std::size_t, ULONG>, LONG> due;
        // Armed one by one: entry 1 of every unit, late first; entry 2 of every fifth unit.
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = static_cast<LONG>(200 - i);
            scheduler.schedule(1, units[i].get(), at, false, true);
            due[{i, 1}] = at;
            if (i % 5 == 0) {
                scheduler.schedule(2, units[i].get(), static_cast<LONG>(100 + i), false, true);
                due[{i, 2}] = static_cast<LONG>(100 + i);
            }
        }
        // Cancelled from the middle of the due order, some of them re-armed by the batch; more after it.
        for (std::size_t i = 3; i < count; i += 7) {
            scheduler.cancel(1, units[i].get());
            due.erase({i, 1});
        }
        // Re-armed together, out of their order, one of them twice, and two units never armed before.
        std::vector<poll_scheduler::arming> together;
        for (std::size_t i = 0; i < r.together; ++i) {
            const std::size_t unit = (i * 7) % r.together;
            together.push_back({units[unit].get(), static_cast<LONG>(10 + 3 * i)});
            due[{unit, 1}] = static_cast<LONG>(10 + 3 * i);
        }
        together.push_back({units[0].get(), 5});
        due[{0, 1}] = 5;
        for (std::size_t i = count; i < count + 2; ++i) {
            together.push_back({units[i].get(), static_cast<LONG>(150 + i)});
            due[{i, 1}] = static_cast<LONG>(150 + i);
        }
        scheduler.schedule(1, together, false, true);
        for (std::size_t i = 0; i < count; i += 10) {
            scheduler.cancel(2, units[i].get());
            due.erase({i, 2});
        }
        scheduler.cancel(1, units[count + 1].get());
        due.erase({count + 1, 1});

        const auto fired_so_far = [&] {
            std::set<std::pair<std::size_t, ULONG>> fired;
            for (std::size_t i = 0; i < units.size(); ++i)
                for (ULONG id : units[i]->fired())
                    fired.insert({i, id});
            return fired;
        };
        std::set<std::pair<std::size_t, ULONG>> expected;
        LONG last = 0;
        for (const auto& [entry, at] : due)
            last = std::max(last, at);
        for (LONG now = 1; now <= last; ++now) {
            m_clock.advance(1ms);
            scheduler.wake();
            for (const auto& [entry, at] : due) {
                if (at != now)
                    continue;
                expected.insert(entry);
                const auto of_unit = std::count_if(expected.begin(), expected.end(),
                                                   [&](const auto& e) { return e.first == entry.first; });
                ASSERT_TRUE(units[entry.first]->wait_for(static_cast<std::size_t>(of_unit)))
                    << "unit " << entry.first << " entry " << entry.second << " at " << now << " ms";
            }
            ASSERT_EQ(fired_so_far(), expected) << "at " << now << " ms";
        }
        EXPECT_EQ(expected.size(), due.size());
        scheduler.stop();
        scheduler.drain();
        for (auto& unit : units)
            unit->settle();
    }
}

// A batch handed over counts as armed from its moment for every call right after it, whether or not the
// thread has placed it yet: a cancel drops a unit of it, a later arming wins, and a stop and start keep it.
TEST_F(PollScheduler, calls_right_after_a_batch_see_it_armed) {
    recording_unit cancelled;
    recording_unit rearmed;
    start();
    m_scheduler.schedule(
        1, std::vector<poll_scheduler::arming>{{&m_unit, 100}, {&cancelled, 100}, {&rearmed, 50}}, false,
        true);
    m_scheduler.cancel(1, &cancelled);
    m_scheduler.schedule(1, &rearmed, 200, false, true);
    EXPECT_TRUE(m_scheduler.armed(1, &m_unit));
    EXPECT_FALSE(m_scheduler.armed(1, &cancelled));
    m_scheduler.stop();
    m_scheduler.start();
    advance(100ms);
    ASSERT_TRUE(m_unit.wait_for(1));
    EXPECT_FALSE(rearmed.wait_for(1, quiet)) << "the arming after the batch holds";
    advance(100ms);
    ASSERT_TRUE(rearmed.wait_for(1));
    EXPECT_TRUE(cancelled.fired().empty());
    m_scheduler.stop();
    m_started = false;
    rearmed.settle();
}

// A Start's batch that keeps later armings: a unit armed before the Stop to come due later keeps its time;
// one never armed takes the batch's, and so does one that came due while stopped (which the start's first
// pass may fire before the batch comes, or not). With few or many others armed, so that the batch is
// placed unit by unit or rebuilds the due order.
TEST_F(PollScheduler, a_batch_keeps_armings_that_come_due_later_and_arms_the_rest) {
    for (const int others : {0, 40}) {
        SCOPED_TRACE(others);
        recording_unit later, overdue, fresh;
        auto far = std::make_unique<recording_unit[]>(static_cast<std::size_t>(others));
        start();
        for (int i = 0; i < others; ++i)
            m_scheduler.schedule(2, &far[static_cast<std::size_t>(i)], 1000000, false, true);
        m_scheduler.schedule(1, &later, 200, false, true);
        m_scheduler.schedule(1, &overdue, 50, false, true);
        m_scheduler.stop();
        advance(100ms);
        EXPECT_FALSE(overdue.wait_for(1, quiet)) << "nothing fires while stopped";
        m_scheduler.start();
        m_scheduler.schedule(1,
                             std::vector<poll_scheduler::arming>{{&later, 10}, {&overdue, 300}, {&fresh, 20}},
                             false, true, true);
        advance(20ms);
        ASSERT_TRUE(fresh.wait_for(1));
        EXPECT_FALSE(later.wait_for(1, quiet)) << "the later arming stays, not the batch's 10 ms";
        const std::size_t at_start = overdue.fired().size();
        EXPECT_LE(at_start, 1u);
        advance(80ms);
        ASSERT_TRUE(later.wait_for(1));
        EXPECT_EQ(overdue.fired().size(), at_start) << "the overdue unit takes the batch's 300 ms";
        advance(200ms);
        ASSERT_TRUE(overdue.wait_for(at_start + 1));
        for (int i = 0; i < others; ++i)
            m_scheduler.cancel(2, &far[static_cast<std::size_t>(i)]);
        m_scheduler.stop();
        later.settle();
        overdue.settle();
        fresh.settle();
    }
    m_started = false;
}

TEST(PollSchedulerEnd, a_scheduler_that_goes_with_users_left_ends_its_thread) {
    // As when a server ends without stopping its services.
    auto scheduler = std::make_unique<poll_scheduler>();
    recording_unit unit;
    scheduler->start();
    scheduler->start();
    scheduler->schedule(1, &unit, 600000, false, true);
    scheduler.reset();
    EXPECT_TRUE(unit.fired().empty());
}

} // namespace
} // namespace mibdevice
