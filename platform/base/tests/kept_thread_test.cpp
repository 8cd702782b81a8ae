#include <krx/platform/kept_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using krx::platform::kept_thread;

// Runs in a row go to one thread that is not the caller's, each seen whole by the join that follows it.
TEST(kept_thread, runs_one_after_another_on_one_thread_and_join_sees_each_whole) {
    kept_thread worker;
    EXPECT_FALSE(worker.joinable());
    worker.join(); // no run: returns at once
    std::thread::id first;
    int total = 0;
    for (int run = 0; run < 50; ++run) {
        std::thread::id seen;
        worker.start([&, run] {
            seen = std::this_thread::get_id();
            total += run;
        });
        EXPECT_TRUE(worker.joinable());
        worker.join();
        EXPECT_FALSE(worker.joinable());
        ASSERT_NE(seen, std::this_thread::get_id());
        if (run == 0)
            first = seen;
        ASSERT_EQ(seen, first) << run;
        ASSERT_EQ(total, run * (run + 1) / 2);
    }
}

// A run that waits: a second start is refused, a bounded join times out, and the captures are gone once a
// join returns.
TEST(kept_thread, a_run_in_progress_refuses_a_start_and_a_bounded_join_waits_for_its_end) {
    kept_thread worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    worker.start([released, held = std::move(held)] { released.wait(); });
    EXPECT_THROW(worker.start([] {}), std::logic_error);
    EXPECT_FALSE(worker.join_for(20));
    EXPECT_FALSE(worker.ended());
    EXPECT_TRUE(worker.joinable());
    release.set_value();
    EXPECT_TRUE(worker.join_for(60'000));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(worker.joinable());
    std::atomic<bool> ran{false};
    worker.start([&] { ran = true; });
    worker.join();
    EXPECT_TRUE(ran.load());
}

} // namespace
