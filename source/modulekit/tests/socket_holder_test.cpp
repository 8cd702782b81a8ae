#include <modulekit/socket_holder.h>

#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using krx::socket_holder;

// Whether the socket library is started, seen through a socket call that needs it.
bool library_started() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
        return false;
    }
    closesocket(s);
    return true;
}

bool is_closed(SOCKET s) {
    return closesocket(s) == SOCKET_ERROR && WSAGetLastError() == WSAENOTSOCK;
}

TEST(socket_holder, the_first_user_starts_the_library_and_the_last_stops_it) {
    ASSERT_EQ(socket_holder::users(), 0);
    ASSERT_FALSE(library_started());
    {
        socket_holder a;
        socket_holder b;
        EXPECT_FALSE(a.is_open());

        struct step {
            socket_holder& holder;
            bool open;
            LONG users;
        } const steps[] = {
            {a, true, 1},  {b, true, 2},  {b, true, 2}, // opening twice is one use
            {a, false, 1}, {a, false, 1},               // so is closing twice
            {b, false, 0}, {a, true, 1},
        };
        for (const step& s : steps) {
            SCOPED_TRACE(testing::Message() << (s.open ? "open" : "close") << " to " << s.users);
            if (s.open)
                s.holder.open();
            else
                s.holder.close();
            EXPECT_EQ(s.holder.is_open(), s.open);
            EXPECT_EQ(socket_holder::users(), s.users);
            EXPECT_EQ(library_started(), s.users > 0);
        }
    } // an open holder closes when it goes
    EXPECT_EQ(socket_holder::users(), 0);
    EXPECT_FALSE(library_started());
}

TEST(socket_holder, a_holder_closes_the_socket_it_holds) {
    socket_holder keeper; // keeps the library started, so closed sockets are seen one by one
    keeper.open();
    socket_holder holder;
    holder.open();
    EXPECT_EQ(holder.get(), INVALID_SOCKET);

    SOCKET first = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET second = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_NE(second, INVALID_SOCKET);
    holder.reset(first);
    EXPECT_EQ(holder.get(), first);
    holder.reset(second);
    EXPECT_TRUE(is_closed(first));

    holder.close();
    EXPECT_EQ(holder.get(), INVALID_SOCKET);
    EXPECT_TRUE(is_closed(second));
    EXPECT_EQ(socket_holder::users(), 1);
    keeper.close();
    EXPECT_EQ(socket_holder::users(), 0);
}

// Users that come and go on many threads: one that opens finds the library started, never stopped under
// it by another that closes at the same moment.
TEST(socket_holder, users_on_many_threads_always_find_the_library_started) {
    constexpr int threads = 8;
    constexpr int rounds = 1000;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                socket_holder holder;
                holder.open();
                SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
                if (s == INVALID_SOCKET)
                    ++failures;
                holder.reset(s);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(socket_holder::users(), 0);
    EXPECT_FALSE(library_started());
}

} // namespace
