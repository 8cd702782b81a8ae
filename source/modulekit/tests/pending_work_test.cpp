#include <modulekit/pending_work.h>

#include <win/synch.h>
#include <win/threadpool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using krx::pending_work_counter;
using krx::pending_work_item;

constexpr DWORD generous_ms = 60000;

bool idle_signalled() {
    return WaitForSingleObject(pending_work_counter::idle_event(), 0) == WAIT_OBJECT_0;
}

TEST(pending_work, the_idle_event_is_signalled_exactly_when_the_count_is_zero) {
    ASSERT_EQ(pending_work_counter::count(), 0);
    EXPECT_TRUE(idle_signalled()); // from module load on

    struct step {
        int delta;
        LONG count;
    } const steps[] = {{+1, 1}, {+1, 2}, {-1, 1}, {+1, 2}, {-1, 1}, {-1, 0}, {+1, 1}, {-1, 0}};
    for (const step& s : steps) {
        if (s.delta > 0)
            pending_work_counter::increment();
        else
            pending_work_counter::decrement();
        SCOPED_TRACE(s.count);
        EXPECT_EQ(pending_work_counter::count(), s.count);
        EXPECT_EQ(idle_signalled(), s.count == 0);
        EXPECT_EQ(pending_work_counter::wait_until_idle(0), s.count == 0);
    }

    {
        pending_work_item outer;
        {
            pending_work_item inner;
            EXPECT_EQ(pending_work_counter::count(), 2);
        }
        EXPECT_FALSE(idle_signalled());
    }
    EXPECT_TRUE(idle_signalled());
    EXPECT_EQ(pending_work_counter::count(), 0);
}

// Work items on the thread pool, each counted from before it is queued until it ends.
struct gated_work {
    HANDLE gate = nullptr; // a semaphore: one release lets one item end
    std::atomic<int> finished{0};

    static DWORD run(LPVOID context) {
        auto* self = static_cast<gated_work*>(context);
        WaitForSingleObject(self->gate, generous_ms);
        ++self->finished;
        pending_work_counter::decrement();
        return 0;
    }
};

TEST(pending_work, stopping_waits_until_the_last_work_item_ends) {
    constexpr int items = 8;
    gated_work work;
    work.gate = CreateSemaphoreW(nullptr, 0, items, nullptr);
    ASSERT_NE(work.gate, nullptr);
    for (int i = 0; i < items; ++i) {
        pending_work_counter::increment();
        ASSERT_TRUE(QueueUserWorkItem(&gated_work::run, &work, WT_EXECUTEDEFAULT));
    }
    EXPECT_FALSE(pending_work_counter::wait_until_idle(50));

    // All but one end; the stop still waits.
    ASSERT_TRUE(ReleaseSemaphore(work.gate, items - 1, nullptr));
    for (DWORD waited = 0; pending_work_counter::count() > 1 && waited < generous_ms; waited += 5)
        Sleep(5);
    EXPECT_EQ(work.finished.load(), items - 1);
    EXPECT_FALSE(pending_work_counter::wait_until_idle(50));

    ASSERT_TRUE(ReleaseSemaphore(work.gate, 1, nullptr));
    EXPECT_TRUE(pending_work_counter::wait_until_idle(generous_ms));
    EXPECT_EQ(work.finished.load(), items);
    EXPECT_EQ(pending_work_counter::count(), 0);
    CloseHandle(work.gate);
}

// While a thread holds a work item the module is not idle, whatever the other threads start and end.
TEST(pending_work, the_idle_event_never_shows_idle_while_work_is_pending) {
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::atomic<int> seen_idle_while_busy{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                pending_work_item item;
                if (idle_signalled())
                    ++seen_idle_while_busy;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(seen_idle_while_busy.load(), 0);
    EXPECT_EQ(pending_work_counter::count(), 0);
    EXPECT_TRUE(idle_signalled());
}

} // namespace
