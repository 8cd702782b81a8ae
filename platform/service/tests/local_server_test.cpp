#include <krx/platform/local_server.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;
using krx::platform::local_server;

constexpr local_server::idle_rule short_rule{50ms, 10ms};

// Waits that should succeed are generous; the ones that should time out are short.
constexpr auto ends_within = 60s;
constexpr auto keeps_running_for = 300ms;

TEST(local_server, ends_after_the_last_client_leaves) {
    // Long enough that the client below is surely back before it passes.
    local_server server(local_server::idle_rule{2s, 10ms});
    EXPECT_EQ(server.lock(), 1);
    EXPECT_EQ(server.lock(), 2);
    std::atomic<int> idle_calls{0};
    auto run = std::async(std::launch::async, [&] { server.run([&] { ++idle_calls; }); });

    EXPECT_EQ(run.wait_for(keeps_running_for), std::future_status::timeout);
    EXPECT_EQ(server.unlock(), 1);
    EXPECT_EQ(run.wait_for(keeps_running_for), std::future_status::timeout);
    // A client that comes back at once keeps the server up again.
    EXPECT_EQ(server.unlock(), 0);
    EXPECT_EQ(server.lock(), 1);
    EXPECT_EQ(run.wait_for(keeps_running_for), std::future_status::timeout);
    EXPECT_EQ(idle_calls, 0);

    EXPECT_EQ(server.unlock(), 0);
    ASSERT_EQ(run.wait_for(ends_within), std::future_status::ready);
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(server.unlock(), 0); // an extra unlock does not go below zero
}

TEST(local_server, waits_for_its_first_client) {
    local_server server(short_rule);
    auto run = std::async(std::launch::async, [&] { server.run(); });
    EXPECT_EQ(run.wait_for(keeps_running_for), std::future_status::timeout);
    server.lock();
    server.unlock();
    EXPECT_EQ(run.wait_for(ends_within), std::future_status::ready);
}

TEST(local_server, client_that_gets_in_while_it_goes_idle_is_served) {
    local_server server(short_rule);
    server.lock();
    server.unlock();
    std::atomic<int> idle_calls{0};
    // An activation that races with the server stopping to take clients.
    auto run = std::async(std::launch::async, [&] {
        server.run([&] {
            ++idle_calls;
            server.lock();
        });
    });
    EXPECT_EQ(run.wait_for(keeps_running_for), std::future_status::timeout);
    EXPECT_EQ(server.lock_count(), 1);
    server.unlock();
    ASSERT_EQ(run.wait_for(ends_within), std::future_status::ready);
    EXPECT_EQ(idle_calls, 1);
}

} // namespace
