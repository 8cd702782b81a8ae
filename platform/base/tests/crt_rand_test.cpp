/*
 * Checks that the generator keeps its state per thread, starts from a known sequence and repeats
 * itself after reseeding.
 */
#include <win/crt_rand.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> draws(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(crt::rand());
    return out;
}

TEST(crt_rand_test, every_thread_starts_from_seed_one) {
    std::vector<int> first;
    std::thread([&] { first = draws(4); }).join();
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500}));
    std::vector<int> again;
    // State shared between threads would go on from the fifth draw here instead of starting over.
    std::thread([&] { again = draws(4); }).join();
    EXPECT_EQ(again, first);
}

TEST(crt_rand_test, a_seed_repeats_its_draws_within_fifteen_bits) {
    crt::srand(12345);
    const std::vector<int> seeded = draws(1000);
    crt::srand(12345);
    EXPECT_EQ(draws(1000), seeded);
    // Without the range check, equal but oversized draws would pass.
    for (int value : seeded) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, crt::rand_max);
    }
}

} // namespace
