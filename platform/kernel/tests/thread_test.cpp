/*
 * Checks thread creation, suspension, termination, exit codes, handle errors and priorities. The
 * lifetime tests give a new thread one shared routine and steer it through a pair of events: once
 * the routine runs it announces itself and is held until the test releases or terminates it, and
 * the test then waits on the thread handle. What the thread saw comes back through atomics in a
 * struct on the test's stack. The priority tests compare the level read back with the nice value
 * the system reports for that thread.
 */
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include <sys/resource.h>

namespace {

// Milliseconds for waits that should succeed; the bound turns a hang into a failure.
constexpr DWORD long_wait = 60000;
// Milliseconds for waits that should time out, so a passing run spends this time in full.
constexpr DWORD short_wait = 50;

// Both events are manual-reset and start unset, so once set they let later waits through as well.
// The thread holds a plain pointer to this struct, so a test has to see the thread end before the
// struct goes out of scope.
struct gate {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seen_id{0};
    std::atomic<DWORD> wait_result{0};
    std::atomic<DWORD> wait_error{0};
    std::atomic<bool> ran{false};
    ~gate() {
        CloseHandle(entered);
        CloseHandle(release);
    }
};

// Records its id, says it is in, waits for release and returns 42.
DWORD gated(LPVOID parameter) {
    auto* g = static_cast<gate*>(parameter);
    g->ran = true;
    g->seen_id = GetCurrentThreadId();
    SetEvent(g->entered);
    // The result is stored first and the last error is read straight after it, before another API
    // call on this thread could replace it.
    g->wait_result = WaitForSingleObject(g->release, long_wait);
    g->wait_error = GetLastError();
    return 42;
}

TEST(threads, handle_is_signalled_with_the_exit_code_when_the_thread_ends) {
    gate g;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, gated, &g, 0, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(g.entered, long_wait), WAIT_OBJECT_0);
    // The routine stores its id before it sets entered, so this cannot read the initial 0.
    EXPECT_EQ(g.seen_id.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, short_wait), WAIT_TIMEOUT);
    SetEvent(g.release);
    ASSERT_EQ(WaitForSingleObject(thread, long_wait), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(threads, created_suspended_runs_only_after_the_last_resume) {
    gate g;
    DWORD id = 0;
    // Asks for a 64 KiB stack, where the other tests pass 0 for the default size.
    HANDLE thread = CreateThread(nullptr, 64 * 1024, gated, &g, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(g.entered, short_wait), WAIT_TIMEOUT);
    EXPECT_FALSE(g.ran.load());
    // A priority set while suspended holds once it runs.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    // ResumeThread returns the suspend count from before the call, so 1 means this call lifted the
    // last suspension.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(g.entered, long_wait), WAIT_OBJECT_0);
    EXPECT_EQ(g.seen_id.load(), id);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(ResumeThread(thread), 0u); // not suspended: nothing to undo
    SetEvent(g.release);
    EXPECT_EQ(WaitForSingleObject(thread, long_wait), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(threads, terminating_a_suspended_thread_never_runs_its_routine) {
    gate g;
    HANDLE thread = CreateThread(nullptr, 0, gated, &g, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // As a DWORD, -1 is 0xFFFFFFFF, which can be confused neither with the routine's 42 nor with
    // STILL_ACTIVE.
    ASSERT_TRUE(TerminateThread(thread, static_cast<DWORD>(-1)));
    ASSERT_EQ(WaitForSingleObject(thread, long_wait), WAIT_OBJECT_0);
    EXPECT_FALSE(g.ran.load());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    CloseHandle(thread);
}

TEST(threads, terminating_a_waiting_thread_fails_its_wait_and_sets_the_exit_code) {
    gate g;
    HANDLE thread = CreateThread(nullptr, 0, gated, &g, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(g.entered, long_wait), WAIT_OBJECT_0);
    // The routine sets entered just before it waits, so the termination may arrive shortly before
    // the wait begins; the same results are expected either way.
    ASSERT_TRUE(TerminateThread(thread, 9));
    ASSERT_EQ(WaitForSingleObject(thread, long_wait), WAIT_OBJECT_0);
    // The routine gets far enough after its failed wait to store both values, yet the exit code
    // below is the 9 given here and not its own 42.
    EXPECT_EQ(g.wait_result.load(), WAIT_FAILED);
    EXPECT_EQ(g.wait_error.load(), ERROR_OPERATION_ABORTED);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 9u);
    CloseHandle(thread);
}

TEST(threads, pseudo_handle_names_the_calling_thread) {
    HANDLE self = GetCurrentThread();
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(self, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The thread would be waiting for its own end, so the time-out has to be 0.
    EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(CloseHandle(self)); // not a handle of the table
}

TEST(threads, calls_on_handles_that_are_not_threads_fail) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // One is an open handle of the wrong kind, the other a number that no call in this test
    // returned.
    for (HANDLE h : {event, reinterpret_cast<HANDLE>(0x7777770)}) {
        DWORD code = 0;
        EXPECT_EQ(ResumeThread(h), static_cast<DWORD>(-1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetExitCodeThread(h, &code));
        EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ERROR_RETURN);
        EXPECT_FALSE(SetThreadPriority(h, THREAD_PRIORITY_NORMAL));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(TerminateThread(h, 0));
    }
    CloseHandle(event);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// One level with the nice value it should lead to; a negative offset asks for more priority.
struct priority_case {
    int priority;
    int nice_offset; // from the nice value of the process
};

class priorities : public ::testing::TestWithParam<priority_case> {};

// Each case on a fresh thread: once lowered, a thread may lack the right to come back.
TEST_P(priorities, map_to_the_nice_value_of_the_thread) {
    const auto c = GetParam();
    struct result {
        BOOL set;
        DWORD error;
        int read;
        int nice;
    } r{};
    struct args {
        int priority;
        result* r;
    } a{c.priority, &r};
    // The thread writes through pointers to a and r on this stack, so they may be read only after
    // the wait has seen it end.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<args*>(p);
            a->r->set = SetThreadPriority(GetCurrentThread(), a->priority);
            a->r->error = GetLastError();
            a->r->read = GetThreadPriority(GetCurrentThread());
            errno = 0;
            // On Linux an id of 0 names the calling thread here, so this reads the new thread's
            // nice value and not that of the test's thread.
            a->r->nice = ::getpriority(PRIO_PROCESS, 0);
            return 0;
        },
        &a, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, long_wait), WAIT_OBJECT_0);
    CloseHandle(thread);
    // Read on the test's thread, whose priority the case leaves alone.
    const int base = ::getpriority(PRIO_PROCESS, 0);
    if (!r.set) {
        // Only raising can be refused, and then nothing changes.
        ASSERT_LT(c.nice_offset, 0);
        EXPECT_EQ(r.error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(r.read, THREAD_PRIORITY_NORMAL);
        EXPECT_EQ(r.nice, base);
        return;
    }
    EXPECT_EQ(r.read, c.priority);
    // The sum is cut to the range of nice values: with a base of 5, IDLE gives 24 and is held at
    // 19.
    EXPECT_EQ(r.nice, std::clamp(base + c.nice_offset, -20, 19));
}

INSTANTIATE_TEST_SUITE_P(levels, priorities,
                         ::testing::Values(priority_case{THREAD_PRIORITY_IDLE, 19},
                                           priority_case{THREAD_PRIORITY_LOWEST, 10},
                                           priority_case{THREAD_PRIORITY_BELOW_NORMAL, 5},
                                           priority_case{THREAD_PRIORITY_NORMAL, 0},
                                           priority_case{THREAD_PRIORITY_ABOVE_NORMAL, -5},
                                           priority_case{THREAD_PRIORITY_HIGHEST, -10},
                                           priority_case{THREAD_PRIORITY_TIME_CRITICAL, -20}));

TEST(priorities, values_outside_the_set_are_refused) {
    // The first five lie just outside the accepted levels -15, -2 to 2 and 15. The last is what
    // GetThreadPriority returns on failure, so it cannot be a level as well.
    for (int value : {3, 14, 16, -3, -16, THREAD_PRIORITY_ERROR_RETURN}) {
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), value)) << value;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(priorities, raising_without_the_privilege_fails_and_keeps_the_priority) {
    auto r = krx::testing::run_program("krxkernel_helper", {"unprivileged-priority"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "raise 0 5 0\nlower 1 -2\n");
}

} // namespace
