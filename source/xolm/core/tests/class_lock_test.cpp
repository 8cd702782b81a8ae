/*
 * Checks that a lock shared by a class counts its live objects, can be taken again by the thread
 * holding it, and keeps other threads out.
 */
#include <xolm/core/class_lock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct counted {};

TEST(class_lock_test, lives_from_the_first_object_to_the_last_and_excludes) {
    using lock = tarnwick::class_lock<counted>;
    EXPECT_EQ(lock::live_objects(), 0u);
    lock::enter_class();
    lock::enter_class();
    EXPECT_EQ(lock::live_objects(), 2u);

    // A plain int, so the sum of 4 * 1000 is reached dependably only if the guards keep the
    // threads apart.
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                lock::guard hold;
                lock::guard again; // the same thread may take it again
                ++shared;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared, 4000);

    lock::leave_class();
    lock::leave_class();
    lock::leave_class(); // one too many changes nothing
    EXPECT_EQ(lock::live_objects(), 0u);
    lock::guard without_objects; // no lock, nothing held
}

} // namespace
