#include <xolm/core/referenced.h>
#include <xolm/core/timer.h>

#include <krx/platform/test_clock.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::timer::timer_list;

namespace {

constexpr DWORD long_wait = 60000;
constexpr std::int64_t second = 10'000'000; // counter ticks

// Counts its calls and references; a call may wait for a gate to stand for a callback that overruns.
class counting_callback : public tarnwick::timer::callback {
public:
    counting_callback() : m_calls(CreateSemaphoreW(nullptr, 0, 1000000, nullptr)) {}
    ~counting_callback() { CloseHandle(m_calls); }

    void add_ref() noexcept override { ++references; }
    void release() noexcept override { --references; }
    void on_timer(std::uint32_t id) override {
        last_id = id;
        if (++inside > 1)
            overlapped = true;
        if (gate)
            WaitForSingleObject(gate, long_wait);
        --inside;
        ++calls;
        ReleaseSemaphore(m_calls, 1, nullptr);
    }

    // The next call; false when none comes within the time.
    bool next_call(DWORD ms = long_wait) { return WaitForSingleObject(m_calls, ms) == WAIT_OBJECT_0; }

    std::atomic<int> references{0};
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<std::uint32_t> last_id{0};
    HANDLE gate = nullptr;

private:
    HANDLE m_calls;
};

// Runs one pass and waits until the events it queued have run.
std::int64_t pass(timer_list& timers, std::int64_t now) {
    std::int64_t wait = timers.pass(now);
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    return wait;
}

TEST(xolm_timer_list_test, start_again_rearms_the_one_entry_from_the_second_call) {
    counting_callback c;
    {
        timer_list timers;
        timers.start(&c, 1, false, second, 0);
        timers.start(&c, 1, false, second, 6 * second / 10);
        EXPECT_EQ(timers.size(), 1u);
        EXPECT_EQ(c.references, 1);
        EXPECT_EQ(pass(timers, second), 6 * second / 10);
        EXPECT_EQ(c.calls, 0);
        EXPECT_EQ(pass(timers, 16 * second / 10), timer_list::wait_forever);
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(c.last_id, 1u);
        EXPECT_EQ(timers.size(), 0u);
        EXPECT_EQ(c.references, 0);
        timers.stop(&c, 1); // gone: nothing to do
        timers.stop(&c, 9); // never armed
        EXPECT_EQ(pass(timers, 5 * second), timer_list::wait_forever);
        EXPECT_EQ(c.calls, 1);

        // add does not look for the pair, start and stop take the first entry of it.
        timers.add(&c, 2, false, second, 0);
        timers.add(&c, 2, false, 2 * second, 0);
        EXPECT_EQ(timers.size(), 2u);
        timers.stop(&c, 2);
        EXPECT_EQ(timers.size(), 1u);
        EXPECT_EQ(pass(timers, second), second);
        EXPECT_EQ(c.calls, 1);
    }
    EXPECT_EQ(c.references, 0);
}

TEST(xolm_timer_list_test, a_late_periodic_entry_fires_once_a_pass_and_keeps_its_cadence) {
    counting_callback c;
    timer_list timers;
    timers.start(&c, 3, true, second, 0);
    // The thread woke 3.5 periods late: one firing a pass, no wait until it has caught up.
    const std::int64_t late = 35 * second / 10;
    EXPECT_EQ(pass(timers, late), 0);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(pass(timers, late), 0);
    EXPECT_EQ(pass(timers, late), second / 2);
    EXPECT_EQ(c.calls, 3);
    // Due again at 4 s, not 1 s after the late pass.
    EXPECT_EQ(pass(timers, 4 * second - 1), 1);
    EXPECT_EQ(pass(timers, 4 * second), second);
    EXPECT_EQ(c.calls, 4);
    timers.stop(&c, 3);
    EXPECT_EQ(c.references, 0);
}

// A plain list of armed timers that walks every entry in arming order: what timer_list must behave as.
class plain_timers {
public:
    explicit plain_timers(int objects) : m_calls(static_cast<std::size_t>(objects), 0) {}

    // As timer_list's: true when the entry is then the next one due.
    bool start(int target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now) {
        return next_due(arm(target, id, repeat, period, now));
    }
    bool add(int target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now) {
        m_entries.push_back({now, period, target, id, repeat});
        return next_due(m_entries.size() - 1);
    }
    void stop(int target, std::uint32_t id) {
        const auto place = first(target, id);
        if (place != m_entries.end())
            m_entries.erase(place);
    }
    // start for each pair in turn; true when an entry of the pairs is then the next one due.
    bool start_many(const std::vector<std::pair<int, std::uint32_t>>& pairs, bool repeat, std::int64_t period,
                    std::int64_t now) {
        std::vector<std::size_t> places;
        for (const auto& [target, id] : pairs)
            places.push_back(arm(target, id, repeat, period, now));
        // A later start of a new pair moves no earlier one, so the places still stand.
        return std::any_of(places.begin(), places.end(), [&](std::size_t place) { return next_due(place); });
    }
    // Fires the due entries; the wait until the next one is due, as timer_list's pass.
    std::int64_t pass(std::int64_t now) {
        for (std::size_t i = 0; i < m_entries.size();) {
            armed& entry = m_entries[i];
            if (now - entry.start >= entry.period) {
                ++m_calls[static_cast<std::size_t>(entry.target)];
                if (!entry.repeat) {
                    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                entry.start += entry.period;
            }
            ++i;
        }
        std::int64_t wait = timer_list::wait_forever;
        for (const armed& entry : m_entries) {
            const std::int64_t remaining = std::max<std::int64_t>(entry.start + entry.period - now, 0);
            if (wait == timer_list::wait_forever || remaining < wait)
                wait = remaining;
        }
        return wait;
    }

    std::size_t size() const noexcept { return m_entries.size(); }
    int calls(int target) const { return m_calls[static_cast<std::size_t>(target)]; }
    int entries_of(int target) const {
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                              [&](const armed& entry) { return entry.target == target; }));
    }

private:
    struct armed {
        std::int64_t start, period;
        int target;
        std::uint32_t id;
        bool repeat;
    };

    std::vector<armed>::iterator first(int target, std::uint32_t id) {
        return std::find_if(m_entries.begin(), m_entries.end(),
                            [&](const armed& entry) { return entry.target == target && entry.id == id; });
    }
    std::size_t arm(int target, std::uint32_t id, bool repeat, std::int64_t period, std::int64_t now) {
        const auto place = first(target, id);
        if (place == m_entries.end()) {
            m_entries.push_back({now, period, target, id, repeat});
            return m_entries.size() - 1;
        }
        *place = {now, period, target, id, repeat};
        return static_cast<std::size_t>(place - m_entries.begin());
    }
    // Whether the entry at a place is the next due: the earliest armed of those due together.
    bool next_due(std::size_t place) const {
        const std::int64_t due = m_entries[place].start + m_entries[place].period;
        for (std::size_t other = 0; other < m_entries.size(); ++other) {
            const std::int64_t other_due = m_entries[other].start + m_entries[other].period;
            if (other_due < due || (other_due == due && other < place))
                return false;
        }
        return true;
    }

    std::vector<armed> m_entries;
    std::vector<int> m_calls;
};

// A small random source of its own, the same on every run.
class draws {
public:
    std::uint64_t next(std::uint64_t below) {
        m_seed = m_seed * 6364136223846793005ull + 1442695040888963407ull;
        return (m_seed >> 33) % below;
    }

private:
    std::uint64_t m_seed = 12345;
};

// A timer_list beside the plain list, over the same objects, taking the same calls.
struct both_lists {
    timer_list& timers;
    plain_timers& plain;
    std::span<counting_callback> objects;
    std::int64_t now = 0;

    // A single call, 0 start, 1 add or 2 stop, or else a pass after a random step of time: the same
    // answers, waits and calls of each object.
    void single(std::uint64_t call, draws& random, int target, std::uint32_t id, bool repeat,
                std::int64_t period) {
        counting_callback* object = &objects[static_cast<std::size_t>(target)];
        switch (call) {
        case 0:
            ASSERT_EQ(timers.start(object, id, repeat, period, now),
                      plain.start(target, id, repeat, period, now));
            break;
        case 1:
            ASSERT_EQ(timers.add(object, id, repeat, period, now),
                      plain.add(target, id, repeat, period, now));
            break;
        case 2:
            timers.stop(object, id);
            plain.stop(target, id);
            break;
        default:
            now += static_cast<std::int64_t>(random.next(30)) * second / 10;
            ASSERT_EQ(pass(timers, now), plain.pass(now));
            for (std::size_t other = 0; other < objects.size(); ++other)
                ASSERT_EQ(objects[other].calls, plain.calls(static_cast<int>(other))) << "object " << other;
        }
    }
};

// Random starts, adds, stops and passes over a few objects' timers, beside a plain list that walks every
// entry in arming order: the same calls, sizes and waits after every pass.
TEST(xolm_timer_list_test, many_timers_behave_as_a_plain_list_of_them) {
    plain_timers plain(6);
    counting_callback objects[6];
    draws random;
    {
        timer_list timers;
        both_lists both{timers, plain, objects};
        for (int step = 0; step < 3000; ++step) {
            const int target = static_cast<int>(random.next(6));
            const auto id = static_cast<std::uint32_t>(random.next(3));
            const bool repeat = random.next(3) == 0;
            const std::int64_t period = static_cast<std::int64_t>(1 + random.next(50)) * second / 10;
            ASSERT_NO_FATAL_FAILURE(both.single(random.next(4), random, target, id, repeat, period))
                << "step " << step;
            ASSERT_EQ(timers.size(), plain.size()) << "step " << step;
        }
        int held = 0;
        for (const counting_callback& object : objects)
            held += object.references;
        EXPECT_EQ(held, static_cast<int>(plain.size()));
    }
    for (const counting_callback& object : objects)
        EXPECT_EQ(object.references, 0);
}

// Random batches of starts and stops, small ones that mend the heap and large ones that rebuild it, among
// single calls and passes over many objects' timers: the same answers, calls, waits, sizes and references
// as the plain list taking the batches' calls one by one. Handed over, the batches are done by the next
// call, whatever it is, and the list is compared after that call.
TEST(xolm_timer_list_test, batches_behave_as_the_same_calls_one_by_one) {
    for (const bool hand_over : {false, true}) {
        SCOPED_TRACE(hand_over ? "handed over" : "called");
        constexpr int object_count = 40;
        plain_timers plain(object_count);
        std::vector<counting_callback> objects(object_count);
        draws random;
        {
            timer_list timers;
            both_lists both{timers, plain, objects};
            std::vector<tarnwick::timer::timer_name> names;
            std::vector<std::pair<int, std::uint32_t>> pairs;
            for (int step = 0; step < 4000; ++step) {
                const int target = static_cast<int>(random.next(object_count));
                const auto id = static_cast<std::uint32_t>(random.next(3));
                const bool repeat = random.next(3) == 0;
                const std::int64_t period = static_cast<std::int64_t>(1 + random.next(50)) * second / 10;
                // A batch of a few names or of many, a name perhaps twice; the heap holds up to some 120.
                names.clear();
                pairs.clear();
                const std::uint64_t count = random.next(2) == 0 ? 1 + random.next(3) : random.next(60);
                for (std::uint64_t i = 0; i < count; ++i) {
                    pairs.emplace_back(static_cast<int>(random.next(object_count)),
                                       static_cast<std::uint32_t>(random.next(3)));
                    names.push_back(
                        {&objects[static_cast<std::size_t>(pairs.back().first)], pairs.back().second});
                }
                const std::uint64_t call = random.next(6);
                switch (call) {
                case 3:
                    if (hand_over) {
                        timers.hand_over_start_many(names, repeat, period, both.now);
                        plain.start_many(pairs, repeat, period, both.now);
                        break;
                    }
                    ASSERT_EQ(timers.start_many(names, repeat, period, both.now),
                              plain.start_many(pairs, repeat, period, both.now))
                        << "step " << step << ", " << count << " names";
                    break;
                case 4:
                    if (hand_over)
                        timers.hand_over_stop_many(names);
                    else
                        timers.stop_many(names);
                    for (const auto& [stopped, stopped_id] : pairs)
                        plain.stop(stopped, stopped_id);
                    break;
                default:
                    ASSERT_NO_FATAL_FAILURE(both.single(call, random, target, id, repeat, period))
                        << "step " << step;
                }
                if (hand_over && (call == 3 || call == 4))
                    continue;
                // The references first: size does what is left handed over.
                for (int object = 0; object < object_count; ++object)
                    ASSERT_EQ(objects[static_cast<std::size_t>(object)].references, plain.entries_of(object))
                        << "step " << step << ", object " << object;
                ASSERT_EQ(timers.size(), plain.size()) << "step " << step;
            }
        }
        for (const counting_callback& object : objects)
            EXPECT_EQ(object.references, 0);
    }
}

// The module's thread on the test clock: each step moves the clock and wakes the thread.
class xolm_timer_thread_test : public ::testing::Test {
protected:
    void SetUp() override { tarnwick::timer::start_thread(); }
    void TearDown() override {
        tarnwick::timer::stop_thread();
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        tarnwick::timer::wake();
    }

    krx::platform::test_clock m_clock;
};

TEST_F(xolm_timer_thread_test, a_long_one_shot_fires_once_when_its_time_has_come) {
    counting_callback c;
    tarnwick::timer::start(&c, 1, false, 70000);
    advance(69999ms);
    EXPECT_FALSE(c.next_call(100));
    advance(1ms);
    EXPECT_TRUE(c.next_call());
    advance(70000ms);
    EXPECT_FALSE(c.next_call(100));
    EXPECT_EQ(c.calls, 1);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(c.references, 0);
}

TEST_F(xolm_timer_thread_test, a_periodic_timer_keeps_its_cadence_while_its_calls_overrun) {
    counting_callback c;
    c.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    tarnwick::timer::start(&c, 2, true, 1000);
    advance(1000ms);
    advance(500ms); // the first call is still running at 1.5 s
    advance(500ms);
    // Two calls under way at once: the second came at 2 s although the first took longer than a period.
    for (int i = 0; i < 300 && c.inside < 2; ++i)
        Sleep(10);
    EXPECT_EQ(c.inside, 2);
    SetEvent(c.gate);
    EXPECT_TRUE(c.next_call());
    EXPECT_TRUE(c.next_call());
    EXPECT_TRUE(c.overlapped);
    advance(999ms);
    EXPECT_FALSE(c.next_call(100));
    advance(1ms);
    EXPECT_TRUE(c.next_call());
    tarnwick::timer::stop(2, &c);
    advance(5000ms);
    EXPECT_FALSE(c.next_call(100));
    EXPECT_EQ(c.calls, 3);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    CloseHandle(c.gate);
    EXPECT_EQ(c.references, 0);
}

TEST_F(xolm_timer_thread_test, an_idle_thread_wakes_for_a_new_timer_and_catches_up_after_a_pause) {
    counting_callback c;
    advance(10000ms); // nothing armed: nothing to do
    tarnwick::timer::add(4, &c, 1000, true);
    m_clock.advance(3500ms); // the machine slept: the thread is woken late
    tarnwick::timer::wake();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(c.next_call());
    EXPECT_FALSE(c.next_call(100));
    EXPECT_EQ(c.last_id, 4u);
    tarnwick::timer::stop(4, &c);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(c.references, 0);
}

// The module's batches: those due at once fire on the thread, a stopped one never does, and every
// reference goes back.
TEST_F(xolm_timer_thread_test, batches_on_the_module_thread_fire_and_give_back_their_references) {
    counting_callback later;
    counting_callback batched[3];
    const tarnwick::timer::timer_name later_name[] = {{&later, 1}};
    tarnwick::timer::start_many(later_name, false, 3600 * 1000);
    const tarnwick::timer::timer_name names[] = {{&batched[0], 2}, {&batched[1], 2}, {&batched[2], 2}};
    tarnwick::timer::start_many(names, false, 0);
    for (counting_callback& c : batched)
        EXPECT_TRUE(c.next_call());
    EXPECT_EQ(later.references, 1);
    tarnwick::timer::stop_many(later_name);
    EXPECT_EQ(later.references, 0);
    // Past its due time: the pass that fires a timer due now would have fired it too, and the thread has
    // released the fired ones after its pass before it. The fence outlives the thread's last release.
    static counting_callback fence;
    advance(3600s);
    const tarnwick::timer::timer_name fence_name[] = {{&fence, 3}};
    tarnwick::timer::start_many(fence_name, false, 0);
    EXPECT_TRUE(fence.next_call());
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(later.calls, 0);
    for (const counting_callback& c : batched)
        EXPECT_EQ(c.references, 0);
}

// Batches of many names are handed to the thread: those due at once fire, and a stop of many right before
// the thread ends still stops them and gives every reference back.
TEST_F(xolm_timer_thread_test, many_names_handed_to_the_thread_fire_and_stop_as_called) {
    constexpr std::size_t count = 100;
    std::vector<counting_callback> due(count);
    std::vector<counting_callback> later(count);
    std::vector<tarnwick::timer::timer_name> due_names;
    std::vector<tarnwick::timer::timer_name> later_names;
    for (std::size_t i = 0; i < count; ++i) {
        due_names.push_back({&due[i], 7});
        later_names.push_back({&later[i], 8});
    }
    tarnwick::timer::start_many(later_names, false, 3600 * 1000);
    tarnwick::timer::start_many(due_names, false, 0);
    for (counting_callback& c : due)
        EXPECT_TRUE(c.next_call());
    // The thread's pass that fired them had armed the later ones first.
    for (const counting_callback& c : later)
        EXPECT_EQ(c.references, 1);
    tarnwick::timer::stop_many(later_names);
    tarnwick::timer::stop_thread();
    for (const counting_callback& c : later)
        EXPECT_EQ(c.references, 0);
    tarnwick::timer::start_thread();
    advance(3600s);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    for (const counting_callback& c : later)
        EXPECT_EQ(c.calls, 0);
    for (const counting_callback& c : due)
        EXPECT_EQ(c.references, 0);
}

// Batches handed over from several threads at once, while the thread takes them: each thread's names end
// as its last batch left them, and every reference of a stopped name is given back.
TEST_F(xolm_timer_thread_test, batches_handed_from_several_threads_at_once_end_as_each_left_them) {
    constexpr std::size_t threads = 4;
    constexpr std::size_t names_each = 200;
    constexpr int rounds = 200;
    std::vector<counting_callback> targets(threads * names_each);
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            std::vector<tarnwick::timer::timer_name> names;
            for (std::size_t i = 0; i < names_each; ++i)
                names.push_back({&targets[t * names_each + i], 5});
            // An odd thread's last round starts its names, an even one's stops them.
            for (int round = 0; round < rounds; ++round) {
                if ((round + t) % 2 == 0)
                    tarnwick::timer::start_many(std::vector(names), false, 3600 * 1000);
                else
                    tarnwick::timer::stop_many(std::vector(names));
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    tarnwick::timer::stop_thread();
    for (std::size_t t = 0; t < threads; ++t)
        for (std::size_t i = 0; i < names_each; ++i)
            ASSERT_EQ(targets[t * names_each + i].references, t % 2 == 1 ? 1 : 0) << t << " " << i;
    const std::vector<tarnwick::timer::timer_name> all = [&] {
        std::vector<tarnwick::timer::timer_name> names;
        for (counting_callback& target : targets)
            names.push_back({&target, 5});
        return names;
    }();
    tarnwick::timer::stop_many(all);
    for (const counting_callback& target : targets)
        EXPECT_EQ(target.references, 0);
    for (const counting_callback& target : targets)
        EXPECT_EQ(target.calls, 0);
    tarnwick::timer::start_thread();
}

// Stops and starts in a row, as a backup's: each run of the kept thread has events of its own (the stop
// ends it, a wake reaches it), a timer that came due while the thread was stopped fires only once the
// next run has started, and nothing of a run fires after its stop.
TEST_F(xolm_timer_thread_test, stops_and_starts_in_a_row_fire_timers_only_while_the_thread_runs) {
    counting_callback due_while_stopped;
    counting_callback armed_while_running;
    for (int round = 1; round <= 5; ++round) {
        tarnwick::timer::start(&due_while_stopped, 1, false, 1000);
        tarnwick::timer::stop_thread();
        advance(1000ms);
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
        EXPECT_EQ(due_while_stopped.calls, round - 1);
        EXPECT_FALSE(tarnwick::timer::on_timer_thread());
        tarnwick::timer::start_thread();
        ASSERT_TRUE(due_while_stopped.next_call()) << round;
        tarnwick::timer::start(&armed_while_running, 2, false, 500);
        advance(500ms);
        ASSERT_TRUE(armed_while_running.next_call()) << round;
    }
    // The run's pass lets its references go after it queued their calls: the stop waits for it.
    tarnwick::timer::stop_thread();
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(due_while_stopped.calls, 5);
    EXPECT_EQ(armed_while_running.calls, 5);
    EXPECT_EQ(due_while_stopped.references, 0);
    EXPECT_EQ(armed_while_running.references, 0);
    tarnwick::timer::start_thread();
}

TEST(xolm_timer_service_test, timers_armed_while_the_thread_is_stopped_fire_once_it_runs) {
    counting_callback c;
    tarnwick::timer::start(&c, 5, false, 1);
    Sleep(20);
    EXPECT_EQ(c.calls, 0);
    tarnwick::timer::start_thread();
    tarnwick::timer::start_thread(); // counted
    tarnwick::timer::stop_thread();
    EXPECT_TRUE(c.next_call());
    tarnwick::timer::stop_thread();
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(c.references, 0);
}

// A model object that owns a timer: the armed timer keeps it alive, and it goes once the timer has fired.
class owner : public tarnwick::referenced_impl<tarnwick::timer::callback> {
public:
    explicit owner(HANDLE gone) : m_gone(gone) {}
    ~owner() override { SetEvent(m_gone); }
    void on_timer(std::uint32_t) override {}

private:
    HANDLE m_gone;
};

TEST_F(xolm_timer_thread_test, an_armed_timer_keeps_its_object_alive_until_it_has_fired) {
    HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* o = new owner(gone);
    o->add_ref();
    tarnwick::timer::start(o, 0, false, 1000);
    o->release();
    EXPECT_EQ(WaitForSingleObject(gone, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    advance(1000ms);
    EXPECT_EQ(WaitForSingleObject(gone, long_wait), WAIT_OBJECT_0);
    CloseHandle(gone);
}

} // namespace
