/*
 * Checks one-shot and periodic timers, named by an id and a callback, through a callback object
 * that records its calls. A firing enters the callback on another thread, runs an optional hook
 * and then releases a semaphore on which the test waits. The reference count shows when the
 * library has let go of the callback, and the count of calls in progress shows whether clear
 * really waited for them. Most tests run in real time with short periods, while one moves a test
 * clock by hand to check exact due times.
 */
#include <krx/platform/test_clock.h>
#include <krx/timer.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Milliseconds allowed for firings that should come; waits that should stay empty pass a short
// time of their own.
constexpr DWORD long_wait = 60000;

// A callback that counts its calls, signals a semaphore per call and can run a hook inside the call.
class counting_callback : public IKrxTimerCallback {
public:
    // A semaphore and not an event, so calls that come before the test waits are counted and not
    // merged into one.
    counting_callback() : m_calls_sem(CreateSemaphoreW(nullptr, 0, 1000000, nullptr)) {}
    // As a reference-counted object would, it stays until the library has let go of it.
    ~counting_callback() {
        // Waits up to 6000 times 5 ms, about 30 seconds, for the count to reach 0, because a late
        // firing would otherwise enter a destroyed object.
        for (int i = 0; i < 6000 && m_refs.load() != 0; ++i)
            Sleep(5);
        if (m_refs.load() != 0)
            ADD_FAILURE() << "the timer library still holds the callback";
        CloseHandle(m_calls_sem);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IKrxTimerCallback) {
            *object = static_cast<IKrxTimerCallback*>(this);
            // The caller receives a counted reference, as COM requires, and has to release it.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Reaching 0 deletes nothing: the object belongs to the test or struct that declares it.
    ULONG Release() override { return --m_refs; }

    HRESULT OnTimer(ULONG id) override {
        m_last_id = id;
        m_thread = GetCurrentThreadId();
        // The increment returns a value of its own to each call, so whichever call enters second
        // sees 2 and records the overlap.
        int inside = ++m_inside;
        if (inside > 1)
            m_overlapped = true;
        if (m_hook)
            m_hook(id);
        // Leaves the inside count before the call is counted and signalled, so a test woken by the
        // semaphore finds this call already in m_calls and no longer in m_inside.
        --m_inside;
        ++m_calls;
        ReleaseSemaphore(m_calls_sem, 1, nullptr);
        return S_OK;
    }

    // Waits for the next call; false when none comes within the time.
    bool next_call(DWORD ms = long_wait) { return WaitForSingleObject(m_calls_sem, ms) == WAIT_OBJECT_0; }

    // Starts at 0 and not at 1, so it counts only references taken by others; 0 means the library
    // holds none.
    std::atomic<ULONG> m_refs{0};
    std::atomic<int> m_calls{0};
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlapped{false};
    std::atomic<ULONG> m_last_id{0};
    std::atomic<DWORD> m_thread{0};
    // Read by firings without a lock, so a test sets it before it creates the timer.
    std::function<void(ULONG)> m_hook;
    HANDLE m_calls_sem;
};

// Every test runs with the service on and leaves it on, and clears what it armed.
class timers : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the body of the test.
    void SetUp() override { ASSERT_EQ(krx::timer::start(), S_OK); }
};

TEST_F(timers, one_shot_fires_once_on_a_pool_thread_and_lets_go_of_the_callback) {
    counting_callback callback;
    ASSERT_EQ(krx::timer::create(7, &callback, 10, false), S_OK);
    EXPECT_GE(callback.m_refs.load(), 1u);
    ASSERT_TRUE(callback.next_call());
    EXPECT_EQ(callback.m_last_id.load(), 7u);
    EXPECT_NE(callback.m_thread.load(), GetCurrentThreadId());
    // Twenty times the 10 ms delay, so a timer that wrongly repeated would show up.
    EXPECT_FALSE(callback.next_call(200));
    EXPECT_EQ(callback.m_calls.load(), 1);
    // The reference goes once the one firing has run.
    for (int i = 0; i < 1000 && callback.m_refs.load() != 0; ++i)
        Sleep(5);
    EXPECT_EQ(callback.m_refs.load(), 0u);
    // The timer is gone after its one firing, so there is nothing left to clear, which is S_FALSE
    // and not an error.
    EXPECT_EQ(krx::timer::clear(7, &callback), S_FALSE);
}

TEST_F(timers, periodic_fires_until_cleared_then_never_again) {
    counting_callback callback;
    ASSERT_EQ(krx::timer::create(3, &callback, 5, true), S_OK);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(callback.next_call());
    ASSERT_EQ(krx::timer::clear(3, &callback), S_OK);
    // Read after clear has returned: with no call running and none to come, the number must now be
    // final.
    int calls = callback.m_calls.load();
    EXPECT_EQ(callback.m_inside.load(), 0);
    Sleep(100);
    EXPECT_EQ(callback.m_calls.load(), calls);
    EXPECT_EQ(callback.m_refs.load(), 0u);
}

TEST_F(timers, timers_are_named_by_id_and_callback) {
    counting_callback a, b;
    ASSERT_EQ(krx::timer::create(1, &a, 20, false), S_OK);
    ASSERT_EQ(krx::timer::create(2, &a, 20, false), S_OK);
    ASSERT_EQ(krx::timer::create(1, &b, 20, false), S_OK);
    // Shares its id with one remaining timer and its callback with the other, so matching on just
    // one of the two would remove too much.
    ASSERT_EQ(krx::timer::clear(1, &a), S_OK);
    ASSERT_TRUE(a.next_call());
    EXPECT_EQ(a.m_last_id.load(), 2u);
    ASSERT_TRUE(b.next_call());
    EXPECT_EQ(b.m_last_id.load(), 1u);
    EXPECT_FALSE(a.next_call(100));
}

TEST_F(timers, create_again_rearms_instead_of_adding_a_second_timer) {
    counting_callback callback;
    // Due in a minute, so the prompt call below can only come from the second create.
    ASSERT_EQ(krx::timer::create(5, &callback, 60000, false), S_OK);
    ASSERT_EQ(krx::timer::create(5, &callback, 10, false), S_OK);
    ASSERT_TRUE(callback.next_call());
    EXPECT_FALSE(callback.next_call(200));
    EXPECT_EQ(callback.m_calls.load(), 1);
    // From periodic to one-shot as well.
    ASSERT_EQ(krx::timer::create(5, &callback, 5, true), S_OK);
    ASSERT_TRUE(callback.next_call());
    // The new time-out is far beyond the Sleep below, so calls that still arrive can only stem
    // from the old 5 ms period.
    ASSERT_EQ(krx::timer::create(5, &callback, 60000, false), S_OK);
    int calls = callback.m_calls.load();
    Sleep(100);
    EXPECT_LE(callback.m_calls.load(), calls + 1); // at most a firing already under way
    // S_OK shows that the one-shot was still armed and had not fired early.
    EXPECT_EQ(krx::timer::clear(5, &callback), S_OK);
}

TEST_F(timers, clear_waits_for_a_running_call_and_none_starts_afterwards) {
    // Many rounds of a fast periodic timer cleared at arbitrary moments, with slow calls.
    for (int round = 0; round < 50; ++round) {
        counting_callback callback;
        // The call takes longer than the 1 ms period, so clear often finds one running.
        callback.m_hook = [](ULONG) { Sleep(2); };
        ASSERT_EQ(krx::timer::create(9, &callback, 1, true), S_OK);
        // Moves the clear through 0 to 6 ms after the start, so it meets the timer in different
        // states.
        Sleep(static_cast<DWORD>(round % 7));
        ASSERT_EQ(krx::timer::clear(9, &callback), S_OK);
        int calls = callback.m_calls.load();
        ASSERT_EQ(callback.m_inside.load(), 0) << "a call still ran after clear returned";
        Sleep(10);
        ASSERT_EQ(callback.m_calls.load(), calls) << "a call began after clear returned";
        ASSERT_EQ(callback.m_refs.load(), 0u);
    }
}

TEST_F(timers, clear_from_inside_the_call_does_not_wait_for_itself) {
    counting_callback callback;
    std::atomic<int> cleared{0};
    callback.m_hook = [&](ULONG id) {
        // Runs inside the firing being cleared; if clear waited for this call too, neither could
        // finish.
        if (krx::timer::clear(id, &callback) == S_OK)
            ++cleared;
    };
    ASSERT_EQ(krx::timer::create(4, &callback, 5, true), S_OK);
    ASSERT_TRUE(callback.next_call());
    // Calls that overlapped the first may still end; then nothing more comes.
    for (int i = 0; i < 6000 && callback.m_refs.load() != 0; ++i)
        Sleep(5);
    ASSERT_EQ(callback.m_refs.load(), 0u);
    int calls = callback.m_calls.load();
    Sleep(100);
    EXPECT_EQ(callback.m_calls.load(), calls);
    // Overlapping calls may try to clear as well, but only one of them finds the timer.
    EXPECT_EQ(cleared.load(), 1);
}

TEST_F(timers, clear_from_inside_one_call_waits_for_the_other_calls) {
    counting_callback callback;
    std::atomic<int> order{0};
    std::atomic<bool> second_ended{false};
    std::atomic<bool> saw_second_end{false};
    HANDLE cleared = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    callback.m_hook = [&](ULONG id) {
        // The atomic increment picks one call to do the clearing, whichever thread gets here
        // first.
        if (++order == 1) {
            // Hold the first call until a second one runs beside it, then clear from inside.
            for (int i = 0; i < 6000 && callback.m_inside.load() < 2; ++i)
                Sleep(1);
            krx::timer::clear(id, &callback);
            // Sampled right after clear returns: false would mean that clear did not wait for the
            // call beside it.
            saw_second_end = second_ended.load();
            SetEvent(cleared);
        } else if (order.load() == 2) {
            // Keeps the second call running while the first clears, so that a clear which returned
            // too soon would be noticed.
            Sleep(20);
            second_ended = true;
        }
    };
    ASSERT_EQ(krx::timer::create(8, &callback, 5, true), S_OK);
    ASSERT_EQ(WaitForSingleObject(cleared, long_wait), WAIT_OBJECT_0);
    EXPECT_TRUE(saw_second_end.load());
    CloseHandle(cleared);
}

TEST_F(timers, a_call_may_arm_its_own_timer_again) {
    counting_callback callback;
    std::atomic<int> rearmed{0};
    callback.m_hook = [&](ULONG id) {
        // The first two calls see 0 and 1 and arm the timer again; the third sees 2 and stops,
        // which makes three calls in all.
        if (rearmed++ < 2)
            krx::timer::create(id, &callback, 5, false);
    };
    ASSERT_EQ(krx::timer::create(11, &callback, 5, false), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(callback.next_call());
    EXPECT_FALSE(callback.next_call(100));
    EXPECT_EQ(krx::timer::clear(11, &callback), S_FALSE);
}

TEST_F(timers, slow_periodic_calls_overlap_rather_than_drift) {
    counting_callback callback;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Holds each call until release is set, so an overlap can only come from the next period
    // starting a call beside it.
    callback.m_hook = [&](ULONG) { WaitForSingleObject(release, long_wait); };
    ASSERT_EQ(krx::timer::create(12, &callback, 5, true), S_OK);
    for (int i = 0; i < 1000 && !callback.m_overlapped.load(); ++i)
        Sleep(5);
    EXPECT_TRUE(callback.m_overlapped.load());
    // Must come before clear, which waits for the running calls; they would otherwise sit in their
    // hooks until long_wait ran out.
    SetEvent(release);
    EXPECT_EQ(krx::timer::clear(12, &callback), S_OK);
    CloseHandle(release);
}

// Work items of the common pool that each wait for a timer of their own, more of them than the pool has
// threads: the firings still come, because they do not need a thread of that pool.
TEST_F(timers, work_items_waiting_for_timers_cannot_hold_up_the_firings) {
    constexpr int items = 600; // above the common pool's 512 threads
    struct waiter {
        counting_callback alarm;
        HANDLE done = nullptr;
        bool fired = false;
    };
    // The queued items keep raw pointers to the waiters, so each one has its own allocation that
    // stays put when the vector grows.
    std::vector<std::unique_ptr<waiter>> waiters;
    HANDLE done = CreateSemaphoreW(nullptr, 0, items, nullptr);
    for (int i = 0; i < items; ++i) {
        waiters.push_back(std::make_unique<waiter>());
        waiters.back()->done = done;
        ASSERT_TRUE(QueueUserWorkItem(
            [](LPVOID context) -> DWORD {
                auto& w = *static_cast<waiter*>(context);
                // The same id serves for each item because the callbacks differ.
                if (SUCCEEDED(krx::timer::create(1, &w.alarm, 20, false)))
                    w.fired = w.alarm.next_call();
                // The last step of the item: fired is a plain bool, and the test reads it only
                // after it has counted this release for every item.
                ReleaseSemaphore(w.done, 1, nullptr);
                return 0;
            },
            waiters.back().get(), WT_EXECUTEDEFAULT));
    }
    int finished = 0;
    // Twice long_wait, since an item may itself spend long_wait on its alarm before it reports.
    // The loop ends at the first time-out, and finished then shows how many items got through.
    while (finished < items && WaitForSingleObject(done, 2 * long_wait) == WAIT_OBJECT_0)
        ++finished;
    ASSERT_EQ(finished, items) << "the pool's threads all wait for firings that cannot run";
    for (const auto& w : waiters)
        EXPECT_TRUE(w->fired);
    CloseHandle(done);
}

TEST_F(timers, stop_holds_firings_and_start_delivers_what_fell_due) {
    counting_callback callback;
    ASSERT_EQ(krx::timer::stop(), S_OK);
    ASSERT_EQ(krx::timer::create(6, &callback, 5, false), S_OK);
    // The timer falls due after 5 ms, well within this wait, so only the stopped service can hold
    // it back.
    EXPECT_FALSE(callback.next_call(150));
    ASSERT_EQ(krx::timer::start(), S_OK);
    ASSERT_TRUE(callback.next_call());
    EXPECT_FALSE(callback.next_call(100));
}

// Time-outs of minutes run in milliseconds on the test clock, and fall due exactly when it says.
TEST_F(timers, minutes_pass_on_the_test_clock_without_waiting) {
    using namespace std::chrono_literals;
    krx::platform::test_clock clock;
    // Read once the test clock is in place, so the differences below are taken on that clock.
    const ULONGLONG start = GetTickCount64();
    LARGE_INTEGER start_count{};
    ASSERT_TRUE(QueryPerformanceCounter(&start_count));
    counting_callback once, every;
    std::atomic<ULONGLONG> once_at{0}, every_at{0};
    // The clock moves only when the test advances it, so the hook can record an exact due time.
    once.m_hook = [&](ULONG) { once_at = GetTickCount64() - start; };
    every.m_hook = [&](ULONG) { every_at = GetTickCount64() - start; };
    ASSERT_EQ(krx::timer::create(1, &once, 5 * 60 * 1000, false), S_OK);
    ASSERT_EQ(krx::timer::create(2, &every, 2 * 60 * 1000, true), S_OK);

    for (ULONGLONG minute = 1; minute <= 4; ++minute) {
        SCOPED_TRACE(minute);
        clock.advance(1min);
        EXPECT_EQ(GetTickCount64() - start, minute * 60 * 1000);
        // The periodic timer is due after 2 and 4 minutes and the one-shot only after 5, so the
        // odd minutes of the loop must stay silent.
        if (minute % 2 == 0) {
            ASSERT_TRUE(every.next_call());
            EXPECT_EQ(every_at.load(), minute * 60 * 1000);
        }
        EXPECT_FALSE(every.next_call(50));
    }
    // Brings the total to 299999 ms, one short of the 300000 ms of the one-shot.
    clock.advance(59999ms);
    EXPECT_FALSE(once.next_call(100));
    clock.advance(1ms);
    ASSERT_TRUE(once.next_call());
    EXPECT_EQ(once_at.load(), 5u * 60 * 1000);
    EXPECT_FALSE(once.next_call(50));

    LARGE_INTEGER count{};
    ASSERT_TRUE(QueryPerformanceCounter(&count));
    // Five minutes at ten million counts a second are 3,000,000,000 counts, which needs the 64-bit
    // value.
    EXPECT_EQ(count.QuadPart - start_count.QuadPart, 5LL * 60 * 10'000'000);
    // GetTickCount has 32 bits and wraps; cutting start to a DWORD keeps the unsigned difference
    // right across a wrap.
    EXPECT_EQ(GetTickCount() - static_cast<DWORD>(start), 5u * 60 * 1000);
    EXPECT_EQ(krx::timer::clear(2, &every), S_OK);
    EXPECT_EQ(every.m_calls.load(), 2);
}

TEST_F(timers, bad_arguments) {
    counting_callback callback;
    EXPECT_EQ(krx::timer::create(1, nullptr, 10, false), E_POINTER);
    // A periodic timer needs a period above 0.
    EXPECT_EQ(krx::timer::create(1, &callback, 0, true), E_INVALIDARG);
    EXPECT_EQ(krx::timer::clear(1, nullptr), E_POINTER);
    EXPECT_EQ(krx::timer::clear(12345, &callback), S_FALSE);
    // Refused calls must not leave a reference behind, or the destructor would wait for it and
    // report a failure.
    EXPECT_EQ(callback.m_refs.load(), 0u);
}

} // namespace
