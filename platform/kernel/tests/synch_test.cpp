/*
 * Exercises Win32-style synchronisation inside one process: events, mutexes, semaphores, waits on
 * several objects, critical sections, interlocked operations and clocks, plus the descriptor that
 * makes an event pollable. Most tests create unnamed objects, let helper threads block on them or
 * change them, and then check wait results, last-error codes and counters. The helper threads come
 * from run_thread and capture the test's locals by reference, so a thread has to finish with those
 * locals before they go out of scope. Further events and semaphores fix the order between threads
 * where a check depends on it.
 */
#include <krx/platform/wait_fd.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include <poll.h>

namespace {

// Generous for waits that must succeed; short only where a time-out is the expected outcome.
constexpr DWORD long_wait = 60000;
// An expected time-out spends these milliseconds in full, so raising the value slows the tests,
// while lowering it gives a wrongly early wake less time to show.
constexpr DWORD short_wait = 50;

// A handle closed at the end of the scope.
struct handle_guard {
    HANDLE handle;
    explicit handle_guard(HANDLE h) : handle(h) {}
    ~handle_guard() {
        // A create that failed leaves null here, and then there is nothing to close.
        if (handle)
            CloseHandle(handle);
    }
    // Two guards over one handle would close it twice, so copying is ruled out.
    handle_guard(const handle_guard&) = delete;
    handle_guard& operator=(const handle_guard&) = delete;
    // Lets a guard stand where a HANDLE is expected, as in wait calls and handle arrays. Ownership
    // stays with the guard, so the result must not be closed by hand or used after the scope ends.
    operator HANDLE() const { return handle; }
};

// Runs a callable on a thread of its own and returns that thread's handle.
HANDLE run_thread(std::function<DWORD()> body) {
    // The thread may start after this function has returned, so the callable moves to the heap,
    // where it outlives this frame.
    auto* copy = new std::function<DWORD()>(std::move(body));
    // The lambda captures nothing, which is what lets it convert to a plain thread entry pointer;
    // the callable travels as the parameter instead. The caller has to close the returned handle.
    return CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            // The new thread takes ownership here, so the callable is freed once its body has
            // returned the exit code.
            std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(parameter));
            return (*f)();
        },
        copy, 0, nullptr);
}

// Polls with a zero time-out, so it reports the present state without blocking. An error flag
// without POLLIN counts as not readable.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// One row of the event table: how the event is created and what a fixed sequence of waits must
// return. The name becomes part of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct event_case {
    const char* name;
    BOOL manual;
    BOOL initial;
    // Results of three waits of 0 ms in a row, then (after SetEvent) two more.
    DWORD first, second, after_set_first, after_set_second;
};

class event_states : public ::testing::TestWithParam<event_case> {};

// A successful wait consumes the signal of an auto-reset event, so the auto_set row reads
// signalled, timed out, then the same pair again after SetEvent. A manual-reset event stays
// signalled through both waits, and only the ResetEvent at the end clears it.
TEST_P(event_states, initial_state_and_reset_kind_decide_what_waits_see) {
    const auto& c = GetParam();
    handle_guard event(CreateEventW(nullptr, c.manual, c.initial, nullptr));
    ASSERT_NE(event.handle, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), c.after_set_first);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.after_set_second);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(
    kinds, event_states,
    ::testing::Values(
        event_case{"manual_set", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0},
        event_case{"manual_clear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0},
        event_case{"auto_set", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
        event_case{"auto_clear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

// Each set is followed by a wait for one thread's report before the next set, so two sets cannot
// merge into one signal. The count must therefore match the number of sets so far: 1, 2, 3.
TEST(events, auto_reset_releases_exactly_one_waiter_per_set) {
    handle_guard event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    handle_guard done(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> woken{0};
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i)
        threads.push_back(run_thread([&] {
            if (WaitForSingleObject(event, long_wait) == WAIT_OBJECT_0)
                ++woken;
            // Released after the increment, so the main thread sees the new count once this wakes
            // it.
            ReleaseSemaphore(done, 1, nullptr);
            return DWORD{0};
        }));
    for (int released = 1; released <= 3; ++released) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_EQ(WaitForSingleObject(done, long_wait), WAIT_OBJECT_0);
        EXPECT_EQ(woken.load(), released);
    }
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, long_wait), WAIT_OBJECT_0);
        CloseHandle(t);
    }
}

// A set wakes its waiters once its lock is released, a batch of them at a time: one set of a
// manual-reset event releases more waiters than a batch holds.
TEST(events, one_set_releases_every_waiter_of_a_manual_reset_event) {
    handle_guard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handle_guard waiting(CreateSemaphoreW(nullptr, 0, 100, nullptr));
    constexpr int waiters = 20;
    std::atomic<int> woken{0};
    std::vector<HANDLE> threads;
    for (int i = 0; i < waiters; ++i)
        threads.push_back(run_thread([&] {
            // Reported just before the wait, so the set below comes when all twenty threads are
            // running. One that has not yet reached its wait still gets through, because a
            // manual-reset event stays signalled.
            ReleaseSemaphore(waiting, 1, nullptr);
            if (WaitForSingleObject(event, long_wait) == WAIT_OBJECT_0)
                ++woken;
            return DWORD{0};
        }));
    for (int i = 0; i < waiters; ++i)
        ASSERT_EQ(WaitForSingleObject(waiting, long_wait), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(event));
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, long_wait), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    EXPECT_EQ(woken.load(), waiters);
}

// Threads that answer each other lose no wake, and a waiter that ends as soon as its wait is over is
// woken safely by a set whose wakes go out after the lock is released.
TEST(events, wakes_are_neither_lost_nor_sent_to_ended_threads) {
    // Both events are auto-reset, so each signal is used up by one wait and the two threads take
    // strict turns. A lost wake would leave both sides blocked until long_wait runs out, and the
    // failed assertion would name the round.
    handle_guard ping(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    handle_guard pong(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    constexpr int rounds = 2000;
    HANDLE answerer = run_thread([&] {
        for (int i = 0; i < rounds; ++i) {
            if (WaitForSingleObject(ping, long_wait) != WAIT_OBJECT_0)
                return DWORD{1};
            SetEvent(pong);
        }
        return DWORD{0};
    });
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(SetEvent(ping));
        ASSERT_EQ(WaitForSingleObject(pong, long_wait), WAIT_OBJECT_0) << "round " << i;
    }
    ASSERT_EQ(WaitForSingleObject(answerer, long_wait), WAIT_OBJECT_0);
    // Starts at a value the thread does not return, so a call that wrote nothing could not pass
    // for success.
    DWORD code = 2;
    EXPECT_TRUE(GetExitCodeThread(answerer, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(answerer);

    // If the set comes before the new thread has begun to wait, the auto-reset event keeps the
    // signal and the thread takes it on arrival, so either order ends the thread.
    for (int i = 0; i < 200; ++i) {
        HANDLE brief = run_thread([&] { return WaitForSingleObject(ping, long_wait); });
        ASSERT_TRUE(SetEvent(ping));
        ASSERT_EQ(WaitForSingleObject(brief, long_wait), WAIT_OBJECT_0);
        CloseHandle(brief);
    }
}

TEST(events, poll_descriptor_follows_the_state) {
    handle_guard manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int fd = krx::platform::event_poll_fd(manual);
    ASSERT_GE(fd, 0);
    // A second request must return the same descriptor, not a new one.
    EXPECT_EQ(krx::platform::event_poll_fd(manual), fd);
    EXPECT_FALSE(readable(fd));
    SetEvent(manual);
    EXPECT_TRUE(readable(fd));
    EXPECT_TRUE(readable(fd)); // looking does not consume
    ResetEvent(manual);
    EXPECT_FALSE(readable(fd));

    // Created signalled, so the descriptor must be readable from the start, although no SetEvent
    // has been called.
    handle_guard automatic(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    int auto_fd = krx::platform::event_poll_fd(automatic);
    ASSERT_GE(auto_fd, 0);
    EXPECT_TRUE(readable(auto_fd));
    // The wait clears an auto-reset event, and the descriptor has to follow that just as it
    // follows ResetEvent.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(readable(auto_fd));
}

TEST(events, poll_wakes_when_another_thread_sets_the_event) {
    handle_guard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int fd = krx::platform::event_poll_fd(event);
    ASSERT_GE(fd, 0);
    // The sleep gives the main thread time to enter poll first. If the set wins all the same, poll
    // finds the descriptor readable at once and the result does not change.
    HANDLE setter = run_thread([&] {
        Sleep(20);
        SetEvent(event);
        return DWORD{0};
    });
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(long_wait)), 1);
    WaitForSingleObject(setter, long_wait);
    CloseHandle(setter);
}

// A live handle of the wrong kind and a value that names no object must both give -1 and the same
// error.
TEST(events, poll_descriptor_refused_for_other_objects) {
    handle_guard mutex(CreateMutexW(nullptr, FALSE, nullptr));
    EXPECT_EQ(krx::platform::event_poll_fd(mutex), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(krx::platform::event_poll_fd(reinterpret_cast<HANDLE>(0x7777770)), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(mutexes, recursive_for_the_owner_and_closed_to_others_until_fully_released) {
    // Creating the mutex as owned gives this thread the first level and the wait adds a second
    // without blocking, so two releases are needed before another thread can get in.
    handle_guard mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // second level
    // Tries the mutex from a fresh thread, since a wait by the owner would just add a level. The
    // thread releases what it took, because ending as the owner would abandon the mutex and change
    // later results.
    auto try_from_other_thread = [&] {
        DWORD result = 0;
        HANDLE t = run_thread([&] {
            result = WaitForSingleObject(mutex, 0);
            if (result == WAIT_OBJECT_0)
                ReleaseMutex(mutex);
            return DWORD{0};
        });
        WaitForSingleObject(t, long_wait);
        CloseHandle(t);
        return result;
    };
    EXPECT_EQ(try_from_other_thread(), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(try_from_other_thread(), WAIT_TIMEOUT); // one level still held
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(try_from_other_thread(), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(mutexes, release_by_a_thread_that_does_not_own_it_fails) {
    handle_guard mutex(CreateMutexW(nullptr, TRUE, nullptr));
    BOOL released = TRUE;
    DWORD error = 0;
    HANDLE t = run_thread([&] {
        released = ReleaseMutex(mutex);
        // The last error is kept per thread, so it has to be read here and carried out to the main
        // thread.
        error = GetLastError();
        return DWORD{0};
    });
    WaitForSingleObject(t, long_wait);
    CloseHandle(t);
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    // The refused release must have left the owner's level in place.
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(mutexes, a_thread_that_ends_owning_one_abandons_it_to_the_next_waiter) {
    handle_guard mutex(CreateMutexW(nullptr, FALSE, nullptr));
    handle_guard other(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE owner = run_thread([&] {
        WaitForSingleObject(mutex, long_wait);
        WaitForSingleObject(mutex, long_wait); // twice: abandonment clears every level
        return DWORD{7};
    });
    ASSERT_EQ(WaitForSingleObject(owner, long_wait), WAIT_OBJECT_0);
    CloseHandle(owner);
    // The signalled event takes index 0 and the mutex index 1, so the result shows that a wait for
    // all still says which object was abandoned.
    HANDLE both[] = {other, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, long_wait), WAIT_ABANDONED_0 + 1);
    // The new owner holds it once, and the abandonment is reported only once.
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(mutexes, abandonment_wakes_a_thread_already_waiting) {
    handle_guard mutex(CreateMutexW(nullptr, FALSE, nullptr));
    handle_guard owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handle_guard finish(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The owner returns without releasing the mutex; its end, set off by finish, is what passes
    // the mutex on.
    HANDLE owner = run_thread([&] {
        WaitForSingleObject(mutex, long_wait);
        SetEvent(owned);
        WaitForSingleObject(finish, long_wait);
        return DWORD{0};
    });
    ASSERT_EQ(WaitForSingleObject(owned, long_wait), WAIT_OBJECT_0);
    DWORD result = 0;
    HANDLE waiter = run_thread([&] {
        result = WaitForSingleObject(mutex, long_wait);
        return DWORD{0};
    });
    // The result is the same whether the waiter blocks first or the owner ends first: either way
    // the mutex reaches the waiter as abandoned.
    SetEvent(finish);
    WaitForSingleObject(waiter, long_wait);
    EXPECT_EQ(result, WAIT_ABANDONED_0);
    CloseHandle(owner);
    CloseHandle(waiter);
}

// A name is refused with an error rather than ignored, so a caller cannot take a private mutex for
// a shared one.
TEST(mutexes, named_ones_are_refused) {
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"shared"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(semaphores, count_and_maximum) {
    handle_guard semaphore(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    ASSERT_NE(semaphore.handle, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // The two waits took the count from 2 to 0, so adding 3 just reaches the maximum and previous
    // gives the 0 from before. One more would make 4 and has to fail.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // The refused release must have added nothing, so three waits succeed and a fourth times out.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(semaphores, bad_counts_are_refused) {
    // In turn: a negative start, a start above the maximum, a maximum of zero and a negative
    // maximum.
    struct {
        LONG initial, maximum;
    } cases[] = {{-1, 3}, {4, 3}, {0, 0}, {0, -1}};
    for (auto c : cases) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr)
            << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    handle_guard semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    // Releasing zero is a bad argument, even though the count has room.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(waits, wait_any_reports_the_lowest_signalled_index_and_takes_only_that_one) {
    handle_guard a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    handle_guard b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    handle_guard c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    // Only the last two are set, and all three are auto-reset. The first wait returns index 1 and
    // consumes that signal alone, so the second finds index 2 and the third finds nothing left.
    HANDLE all[] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, short_wait), WAIT_TIMEOUT);
}

TEST(waits, wait_all_over_a_mutex_and_an_event_takes_both_at_once_or_neither) {
    handle_guard mutex(CreateMutexW(nullptr, FALSE, nullptr));
    handle_guard event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    handle_guard holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handle_guard let_go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {mutex, event};

    // Event clear: nothing is taken, the mutex stays free for others.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, short_wait), WAIT_TIMEOUT);
    // Mutex held elsewhere, event set: still nothing, and the event keeps its signal.
    HANDLE holder = run_thread([&] {
        // The thread reports through holding once it owns the mutex and keeps it until let_go, so
        // the time-out below is sure to meet a held mutex.
        WaitForSingleObject(mutex, long_wait);
        SetEvent(holding);
        WaitForSingleObject(let_go, long_wait);
        ReleaseMutex(mutex);
        return DWORD{0};
    });
    ASSERT_EQ(WaitForSingleObject(holding, long_wait), WAIT_OBJECT_0);
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, short_wait), WAIT_TIMEOUT);
    SetEvent(let_go);
    // The holder lets go while we wait: both are taken together.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, long_wait), WAIT_OBJECT_0);
    // The signal was set before the earlier time-out and is used up only now, which shows that the
    // failed wait had not taken it.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    WaitForSingleObject(holder, long_wait);
    CloseHandle(holder);
}

TEST(waits, wait_all_completes_only_when_the_last_object_is_signalled) {
    handle_guard a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handle_guard b(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handle_guard semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    HANDLE all[] = {a, b, semaphore};
    DWORD result = 0;
    HANDLE waiter = run_thread([&] {
        result = WaitForMultipleObjects(3, all, TRUE, long_wait);
        return DWORD{0};
    });
    SetEvent(a);
    ReleaseSemaphore(semaphore, 1, nullptr);
    // Two of the three objects are signalled, so the waiter must still be blocked. Its thread
    // handle becomes signalled only when the thread ends, hence the time-out.
    EXPECT_EQ(WaitForSingleObject(waiter, short_wait), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(waiter, long_wait), WAIT_OBJECT_0);
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT); // taken by the waiter
    CloseHandle(waiter);
}

TEST(waits, bad_arguments_fail) {
    handle_guard event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // One entry over the limit. The same array serves the refused count and, without its last
    // entry, the largest accepted one.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.handle);
    HANDLE twice[] = {event, event};
    // The valid handle comes first and is already signalled, yet the call must fail: a bad handle
    // counts even when an earlier one could satisfy the wait.
    HANDLE unknown[] = {event, reinterpret_cast<HANDLE>(0x7777770)};
    struct {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {"no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"duplicate in wait all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"unknown handle", 2, unknown, FALSE, ERROR_INVALID_HANDLE},
    };
    for (auto& c : cases) {
        // Cleared so that an error left by the row before, often the same code, cannot pass for
        // this row's.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0); // duplicates are fine for wait any
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777770), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(critical_sections, recursive_for_the_owner_exclusive_for_others) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // The owner can enter again at will, so only another thread can show whether the section is
    // closed. It leaves if it got in, so the section is free when it is deleted.
    auto other_can_enter = [&] {
        BOOL entered = FALSE;
        HANDLE t = run_thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
            return DWORD{0};
        });
        WaitForSingleObject(t, long_wait);
        CloseHandle(t);
        return entered;
    };
    EXPECT_FALSE(other_can_enter());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(other_can_enter());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(other_can_enter());
    DeleteCriticalSection(&section);
}

TEST(critical_sections, serialise_concurrent_updates) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    long counter = 0;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(run_thread([&] {
            for (int i = 0; i < 20000; ++i) {
                // Entered twice so that recursion is tested under contention too; the section
                // opens to others only at the second leave.
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                // Read and write are separate steps on a plain long, so two threads inside at once
                // could lose an update and leave the total below 4 * 20000 = 80000.
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
            return DWORD{0};
        }));
    for (HANDLE t : threads) {
        WaitForSingleObject(t, long_wait);
        CloseHandle(t);
    }
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

TEST(interlocked, results_and_values) {
    // Increment and decrement return the new value, the other calls the old one. The
    // compare-exchange takes the new value before the expected one: expecting 4 leaves the 5
    // alone, expecting 5 stores 1.
    LONG volatile value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 4), 5); // no match: unchanged
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 5), 5);
    EXPECT_EQ(value, 1);

    // Starts beyond 32 bits, so an operation that cut its operand short would be caught. The value
    // goes to 0x100000001, then 0x200000001, which the compare-exchange matches and replaces with
    // 3; the exchange stores 7 and the decrement gives 6.
    LONGLONG volatile wide = 0x100000000LL;
    EXPECT_EQ(InterlockedIncrement64(&wide), 0x100000001LL);
    EXPECT_EQ(InterlockedExchangeAdd64(&wide, 0x100000000LL), 0x100000001LL);
    EXPECT_EQ(InterlockedCompareExchange64(&wide, 3, 0x200000001LL), 0x200000001LL);
    EXPECT_EQ(InterlockedExchange64(&wide, 7), 3);
    EXPECT_EQ(InterlockedDecrement64(&wide), 6);

    int a = 0, b = 0;
    // Expecting null fails while the pointer holds &a. Expecting &a swaps in &b but still returns
    // the old &a, and the last exchange returns &b.
    PVOID volatile pointer = &a;
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
    EXPECT_EQ(pointer, nullptr);
}

TEST(interlocked, increments_from_many_threads_are_not_lost) {
    LONG volatile count = 0;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(run_thread([&] {
            // No lock guards the count, so the total of 4 * 50000 = 200000 is reached only if each
            // increment is atomic.
            for (int i = 0; i < 50000; ++i)
                InterlockedIncrement(&count);
            return DWORD{0};
        }));
    for (HANDLE t : threads) {
        WaitForSingleObject(t, long_wait);
        CloseHandle(t);
    }
    EXPECT_EQ(count, 200000);
}

TEST(clocks, counters_are_steady_and_agree) {
    LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 1000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ULONGLONG ticks = GetTickCount64();
    Sleep(30);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // Multiplying by 1000 before dividing keeps the milliseconds; dividing first would round down
    // to whole seconds.
    EXPECT_GE((second.QuadPart - first.QuadPart) * 1000 / frequency.QuadPart, 30);
    EXPECT_GE(GetTickCount64() - ticks, 29u); // millisecond truncation
    DWORD narrow = GetTickCount();
    ULONGLONG wide = GetTickCount64();
    // The narrow count is read first, so the difference is 0, or 1 if a millisecond turns over in
    // between. Unsigned 32-bit subtraction also holds across a wrap: 0 - 0xFFFFFFFF gives 1.
    EXPECT_LE(static_cast<DWORD>(wide) - narrow, 1u);
}

} // namespace
