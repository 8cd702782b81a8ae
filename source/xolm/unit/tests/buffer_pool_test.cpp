#include <xolm/unit/buffer_pool.h>

#include "error_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::mcm::buffer_pool;
using tarnwick::mcm::buffer_ref;
using tarnwick::mcm::datagram;
using xolm_unit_test::message_of;

namespace {

TEST(buffer_pool, blocks_of_the_standard_pool_have_2040_bytes_of_room_and_all_2048_can_be_held) {
    buffer_pool pool(10ms);
    EXPECT_EQ(pool.room(), 0);
    ASSERT_TRUE(pool.create());
    EXPECT_EQ(pool.room(), 2040);

    std::vector<buffer_ref> held;
    for (int i = 0; i < 2048; ++i)
        held.push_back(pool.acquire());
    try {
        pool.acquire();
        FAIL() << "a 2049th block was handed out";
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), "all bufferes in use");
    }
    held.pop_back();
    EXPECT_FALSE(pool.acquire().empty());
}

TEST(buffer_pool, references_count_and_the_last_one_returns_the_block) {
    buffer_pool pool(10ms);
    ASSERT_TRUE(pool.create(2048, 1));
    buffer_ref first = pool.acquire();
    EXPECT_EQ(first.use_count(), 1u);
    {
        buffer_ref copy = first;
        buffer_ref assigned;
        assigned = copy;
        EXPECT_EQ(first.use_count(), 3u);
        EXPECT_EQ(assigned.data(), first.data());
    }
    EXPECT_EQ(first.use_count(), 1u);
    buffer_ref moved = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(moved.use_count(), 1u);

    moved = buffer_ref();
    buffer_ref again = pool.acquire(); // the one block came back
    EXPECT_EQ(again.use_count(), 1u);
}

TEST(buffer_pool, a_block_released_during_the_wait_is_handed_to_the_waiter) {
    buffer_pool pool(60s);
    ASSERT_TRUE(pool.create(2048, 1));
    buffer_ref held = pool.acquire();
    std::uint8_t* block = held.data();
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        held.reset();
    });
    buffer_ref got = pool.acquire();
    releaser.join();
    EXPECT_EQ(got.data(), block);
}

// The caller's lock is left only to wait: a free block comes without leave, the wait runs inside it (a block
// given back there is handed out), and the wait's time-out still fails with the pool's text.
TEST(buffer_pool, acquire_leaving_leaves_the_callers_lock_only_to_wait_for_a_block) {
    buffer_pool pool(10ms);
    ASSERT_TRUE(pool.create(2048, 1));
    int left = 0;
    buffer_ref first = tarnwick::mcm::acquire_leaving(pool, [&](auto&& body) {
        ++left;
        body();
    });
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(left, 0);

    std::uint8_t* block = first.data();
    buffer_ref second = tarnwick::mcm::acquire_leaving(pool, [&](auto&& body) {
        ++left;
        first.reset();
        body();
    });
    EXPECT_EQ(left, 1);
    EXPECT_EQ(second.data(), block);

    try {
        tarnwick::mcm::acquire_leaving(pool, [&](auto&& body) {
            ++left;
            body();
        });
        FAIL() << "a block was handed out of an exhausted pool";
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), "all bufferes in use");
    }
    EXPECT_EQ(left, 2);
}

TEST(buffer_pool, an_empty_pool_hands_out_nothing) {
    buffer_pool pool(1ms);
    EXPECT_FALSE(pool.create(8, 4)); // no room left after the header
    EXPECT_EQ(pool.room(), 0);
    EXPECT_THROW(pool.acquire(), generic_error);
}

TEST(buffer_pool, a_fresh_datagram_is_empty_and_bounded_by_the_room) {
    buffer_pool pool(10ms);
    ASSERT_TRUE(pool.create());
    const datagram d(pool.acquire());
    EXPECT_EQ(d.end, d.begin);
    EXPECT_EQ(d.capacity(), 2040u);
    EXPECT_TRUE(d.bytes().empty());
}

TEST(buffer_pool, the_process_pool_lives_from_the_first_initialise_to_the_last_uninitialise) {
    buffer_pool::initialise();
    buffer_pool::initialise();
    EXPECT_EQ(buffer_pool::process().room(), 2040);
    buffer_pool::uninitialise();
    EXPECT_EQ(buffer_pool::process().room(), 2040);
    buffer_pool::uninitialise();
    EXPECT_EQ(buffer_pool::process().room(), 0);
}

// A thread that still announces while the process exits takes its block after the static objects went;
// the handler registered before the pool's first use runs after them.
TEST(buffer_pool, the_process_pool_still_hands_out_blocks_during_the_exit_handlers) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(buffer_pool::process().try_acquire(0ms).empty() ? 1 : 0); });
            buffer_pool::initialise();
            std::exit(2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(buffer_pool, a_detached_block_is_the_received_datagram_and_counts_with_its_references) {
    buffer_pool pool(10ms);
    ASSERT_TRUE(pool.create(2048, 1));
    buffer_ref held = pool.acquire();
    held.data()[0] = 0x00;
    held.data()[1] = 'G';
    buffer_ref watcher = held;
    tarnwick::datagram_buffer& received = held.detach(2);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(received.data()[1], 'G');
    received.add_ref();
    EXPECT_EQ(watcher.use_count(), 3u);
    received.release();
    received.release();
    watcher.reset();
    // The only block came back with no length left over.
    buffer_ref again = pool.acquire();
    EXPECT_EQ(again.detach(0).size(), 0u);
}

} // namespace
