/*
 * Checks that the work-item pool keeps running new items while others block or spin, runs each
 * item once and respects its thread limit. The blocking tests queue a group of items that count
 * themselves in, block in a chosen way and count themselves out; with the whole group held, one
 * more item must still run. The deferred-work tests queue an item under a ticket and then either
 * take it back on the same thread or let the pool run it. Items refer to objects on the test's
 * stack, so a test waits for its items before those objects go away.
 */
#include <krx/platform/blocking.h>
#include <krx/platform/deferred_work.h>
#include <krx/testing/eventually.h>
#include <krx/testing/scratch.h>
#include <win/synch.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Milliseconds allowed for waits that should succeed, so a stalled pool fails the test instead of
// hanging it.
constexpr DWORD long_wait = 60000;

// Queues a callable as a work item.
BOOL queue(std::function<void()> body, ULONG flags = WT_EXECUTEDEFAULT) {
    // The item can run after this function has returned, so the callable moves to the heap. Once
    // queued, the copy belongs to the item.
    auto* copy = new std::function<void()>(std::move(body));
    BOOL queued = QueueUserWorkItem(
        [](LPVOID parameter) -> DWORD {
            // Takes ownership on the pool thread, so the callable and what it captured are freed
            // when the item ends.
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(parameter));
            (*f)();
            return 0;
        },
        copy, flags);
    // A refused item does not run, so the copy still belongs to this function.
    if (!queued)
        delete copy;
    return queued;
}

// Items that block until released, counting how many have started and finished.
struct blockers {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE all_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE all_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    int total;

    explicit blockers(int count) : total(count) {}
    // Also serves tests that leave early through a failed ASSERT: it lets items waiting on release
    // go, then waits until the last has finished before closing the handles they use. The wait
    // counts on total items having been queued; with fewer, all_done stays unset and the full
    // long_wait passes.
    ~blockers() {
        SetEvent(release);
        WaitForSingleObject(all_done, long_wait);
        CloseHandle(release);
        CloseHandle(all_started);
        CloseHandle(all_done);
    }

    void queue_all(std::function<void(blockers&)> block, ULONG flags = WT_EXECUTEDEFAULT) {
        // After its last step an item must not touch *this: the owner may be gone as soon as all are done.
        for (int i = 0; i < total; ++i)
            ASSERT_TRUE(queue(
                [this, block, count = total] {
                    // The increment is atomic, so exactly one item sees the final count and sets
                    // the event.
                    if (++started == count)
                        SetEvent(all_started);
                    block(*this);
                    // For an item that is not the last, this increment is its final access to
                    // *this. Another item may then set all_done and the owner may be destroyed
                    // before the comparison, which is why count is a captured copy and not a read
                    // of total.
                    if (++done == count)
                        SetEvent(all_done);
                },
                flags));
    }
};

TEST(thread_pool, items_run_on_pool_threads_never_on_the_caller) {
    const DWORD caller = GetCurrentThreadId();
    std::atomic<DWORD> ran_on{0};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(queue([&] {
        ran_on = GetCurrentThreadId();
        SetEvent(done);
    }));
    // The item refers to ran_on and done on this stack, so the test must not go on before it has
    // run.
    ASSERT_EQ(WaitForSingleObject(done, long_wait), WAIT_OBJECT_0);
    EXPECT_NE(ran_on.load(), 0u);
    EXPECT_NE(ran_on.load(), caller);
    CloseHandle(done);
}

TEST(thread_pool, still_runs_a_new_item_while_64_items_block_in_waits) {
    blockers b(64);
    // The wait has no limit of its own; the destructor of b ends it even if an assertion below
    // leaves the test early.
    b.queue_all([](blockers& self) { WaitForSingleObject(self.release, INFINITE); });
    // Every blocker gets a thread of its own: none waits behind another.
    ASSERT_EQ(WaitForSingleObject(b.all_started, long_wait), WAIT_OBJECT_0);
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(queue([&] { SetEvent(ran); }));
    EXPECT_EQ(WaitForSingleObject(ran, long_wait), WAIT_OBJECT_0);
    SetEvent(b.release);
    EXPECT_EQ(WaitForSingleObject(b.all_done, long_wait), WAIT_OBJECT_0);
    CloseHandle(ran);
}

TEST(thread_pool, grows_for_every_kind_of_wait) {
    // Besides the waits on handles: Sleep, contended critical sections, and blocking that the code
    // announces (as the socket calls do).
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Three items per processor and at least six: 8 processors give 24, a single one gives 6. More
    // items than processors means that a pool with one thread per processor could not start them
    // all.
    const int count = 3 * static_cast<int>(std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    struct kind {
        const char* name;
        std::function<void(blockers&)> block;
        std::function<void()> before;
        std::function<void()> after;
    } kinds[] = {
        {"sleep",
         [](blockers& self) {
             // Polls with a time-out of 0, so the time is spent in Sleep and not in a wait on the
             // handle.
             while (WaitForSingleObject(self.release, 0) == WAIT_TIMEOUT)
                 Sleep(5);
         },
         [] {}, [] {}},
        {"critical section",
         [&](blockers&) {
             // The test's thread holds the section from before until after, so the items pile up
             // here and then pass through one by one.
             EnterCriticalSection(&section);
             LeaveCriticalSection(&section);
         },
         [&] { EnterCriticalSection(&section); }, [&] { LeaveCriticalSection(&section); }},
        {"announced read",
         [&](blockers&) {
             // Marks this thread as blocking until the end of the lambda, which covers the read.
             krx::platform::blocking_region blocking;
             char c;
             (void)!::read(pipe_fds[0], &c, 1);
         },
         [] {},
         [&] {
             // Each reader takes one byte, so count bytes let exactly count items go.
             for (int i = 0; i < count; ++i)
                 ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
         }},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Has to come before the items are queued: the critical section must already be held when
        // the first item reaches it.
        k.before();
        blockers b(count);
        b.queue_all(k.block);
        ASSERT_EQ(WaitForSingleObject(b.all_started, long_wait), WAIT_OBJECT_0);
        HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // At this point count items are held, so this one runs only if the pool has a further
        // thread for it.
        ASSERT_TRUE(queue([&] { SetEvent(ran); }));
        EXPECT_EQ(WaitForSingleObject(ran, long_wait), WAIT_OBJECT_0);
        CloseHandle(ran);
        SetEvent(b.release);
        // The sleep items end through release, the other two kinds through their after step, so
        // both are done for each kind.
        k.after();
        ASSERT_EQ(WaitForSingleObject(b.all_done, long_wait), WAIT_OBJECT_0);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    DeleteCriticalSection(&section);
}

TEST(thread_pool, unannounced_blocking_does_not_stall_the_queue) {
    // Items that block where the pool cannot see it (a plain read): the pool adds threads on its own.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int count = 2 * static_cast<int>(std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    {
        // The inner scope destroys b, which waits for its items, before the pipe they read from is
        // closed.
        blockers b(count);
        b.queue_all([&](blockers&) {
            char c;
            (void)!::read(pipe_fds[0], &c, 1);
        });
        ASSERT_EQ(WaitForSingleObject(b.all_started, long_wait), WAIT_OBJECT_0);
        HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(queue([&] { SetEvent(ran); }));
        EXPECT_EQ(WaitForSingleObject(ran, long_wait), WAIT_OBJECT_0);
        CloseHandle(ran);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
        ASSERT_EQ(WaitForSingleObject(b.all_done, long_wait), WAIT_OBJECT_0);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(thread_pool, long_functions_get_threads_of_their_own) {
    // Long functions that spin without any wait: each still starts at once beside the others.
    const int count = 2 * static_cast<int>(std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    std::atomic<bool> stop{false};
    blockers b(count);
    b.queue_all(
        [&](blockers&) {
            // The fence restrains only the compiler and makes no system call, so the loop keeps
            // its thread busy without a wait.
            while (!stop.load())
                std::atomic_signal_fence(std::memory_order_seq_cst);
        },
        WT_EXECUTELONGFUNCTION);
    // EXPECT and not ASSERT: the test has to reach the store to stop even after a failure, or the
    // items would spin on and all_done would stay unset.
    EXPECT_EQ(WaitForSingleObject(b.all_started, long_wait), WAIT_OBJECT_0);
    stop = true;
    EXPECT_EQ(WaitForSingleObject(b.all_done, long_wait), WAIT_OBJECT_0);
}

TEST(thread_pool, many_items_all_run_exactly_once) {
    constexpr int count = 5000;
    // Sized once and not resized, as atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> done{0};
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(queue([&, i] {
            // The run is recorded before done goes up, so when done reaches count the increments
            // of the counted items are visible to the test.
            ++runs[i];
            if (++done == count)
                SetEvent(finished);
        }));
    ASSERT_EQ(WaitForSingleObject(finished, long_wait), WAIT_OBJECT_0);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
    CloseHandle(finished);
}

TEST(thread_pool, thread_count_stays_within_the_setting) {
    // The limit is passed in the environment of a separate process, so it does not bind the pool
    // used by the other tests here.
    auto r = krx::testing::run_program("krxkernel_helper", {"pool-bound", "10"}, {},
                                       {{"KRX_THREADPOOL_MAX", "4"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "peak 4\nfinished 0\n");
}

// A deferred item that counts its runs and the thread it ran on.
struct deferred_probe {
    std::atomic<int> runs{0};
    std::atomic<DWORD> thread{0};
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~deferred_probe() { CloseHandle(ran); }

    static DWORD run(LPVOID context) {
        auto* self = static_cast<deferred_probe*>(context);
        // The id is stored before runs goes up and ran is set, so a test that has seen either one
        // reads the right thread.
        self->thread = GetCurrentThreadId();
        ++self->runs;
        SetEvent(self->ran);
        return 0;
    }
    // The ticket is nonzero when the item was accepted. The probe is passed by address and must
    // outlive the item.
    std::uint64_t queue() { return krx::platform::queue_deferred_work(run, this); }
};

TEST(thread_pool, deferred_items_run_once_either_taken_back_or_on_the_pool) {
    // Taken back at once they nearly always come back untouched; one the pool rescued (this thread held up
    // on a loaded machine) has run there, once.
    constexpr int count = 1000;
    std::vector<deferred_probe> probes(count);
    std::vector<std::uint64_t> tickets(count);
    constexpr int together = 10;
    int taken = 0;
    for (int first = 0; first < count; first += together) {
        for (int i = first; i < first + together; ++i) {
            tickets[i] = probes[i].queue();
            ASSERT_NE(tickets[i], 0u);
        }
        for (int i = first; i < first + together; ++i) {
            // True means the item is back and will not run. False means the pool got it first, so
            // its run has to be awaited before the probe can go away.
            if (krx::platform::take_back_work(tickets[i])) {
                ++taken;
                continue;
            }
            ASSERT_EQ(WaitForSingleObject(probes[i].ran, long_wait), WAIT_OBJECT_0) << i;
        }
    }
    // How many come back depends on timing, so only at least one is demanded.
    EXPECT_GT(taken, 0);
    for (int i = 0; i < count; ++i) {
        // A ticket is spent after the first attempt, whether the item was taken back or has run.
        EXPECT_FALSE(krx::platform::take_back_work(tickets[i])) << "taken back twice: " << i;
        if (probes[i].runs.load() != 0)
            EXPECT_NE(probes[i].thread.load(), GetCurrentThreadId());
    }
    // Ties the two outcomes together: if the pool ran 3 of the 1000, taken is 997 and exactly 997
    // probes must show no run. An item both taken back and run, or neither, would break the
    // equality.
    EXPECT_EQ(
        std::count_if(probes.begin(), probes.end(), [](const deferred_probe& p) { return p.runs == 0; }),
        taken);
    EXPECT_EQ(std::count_if(probes.begin(), probes.end(), [](const deferred_probe& p) { return p.runs > 1; }),
              0);
}

TEST(thread_pool, deferred_items_run_on_the_pool_once_their_thread_blocks) {
    struct row {
        const char* wait;
        std::function<bool(deferred_probe&)> until_ran; // true once the item ran
    };
    // The rows differ in how the queueing thread stops working; none of them takes the item back,
    // so it has to run on another thread.
    const row rows[] = {
        {"a wait of this layer",
         [](deferred_probe& p) { return WaitForSingleObject(p.ran, long_wait) == WAIT_OBJECT_0; }},
        {"a blocking region",
         [](deferred_probe& p) {
             krx::platform::blocking_region blocking;
             return krx::testing::eventually([&] { return p.runs.load() == 1; });
         }},
        {"a wait nobody announced",
         [](deferred_probe& p) { return krx::testing::eventually([&] { return p.runs.load() == 1; }); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.wait);
        deferred_probe probe;
        const std::uint64_t ticket = probe.queue();
        ASSERT_NE(ticket, 0u);
        ASSERT_TRUE(r.until_ran(probe));
        EXPECT_FALSE(krx::platform::take_back_work(ticket));
        EXPECT_EQ(probe.runs.load(), 1);
        EXPECT_NE(probe.thread.load(), GetCurrentThreadId());
    }
}

TEST(thread_pool, refuses_an_item_without_a_routine) {
    // Without a routine the deferred call answers with ticket 0, the value that the other tests
    // treat as failure.
    EXPECT_EQ(krx::platform::queue_deferred_work(nullptr, nullptr), 0u);
    EXPECT_FALSE(QueueUserWorkItem(nullptr, nullptr, WT_EXECUTEDEFAULT));
}

} // namespace
