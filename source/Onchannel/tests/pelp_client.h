// A UDP client on a loopback address that plays the relay in the switch-request tests.
#pragma once

#include <krx/testing/loopback.h>
#include <modulekit/socket_holder.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace onchannel_test {

// How long a datagram that must come is waited for.
inline constexpr DWORD arrival_ms = 10000;

// The listener's address in the tests: host 1 of the test's own loopback block, so that no other test
// shares it. The relay sends from the same address, the only sender the listener takes.
inline std::uint32_t listener_address() {
    return krx::testing::own_loopback_block().network() + 1;
}

inline sockaddr_in loopback(std::uint32_t address, std::uint16_t port) {
    sockaddr_in made{};
    made.sin_family = AF_INET;
    made.sin_addr.s_addr = htonl(address);
    made.sin_port = htons(port);
    return made;
}

// Until the condition holds, looked at every few milliseconds; false after a generous limit.
inline bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A UDP socket on a loopback address playing the relay.
class client {
public:
    explicit client(std::uint32_t address = listener_address()) {
        m_socket.open();
        m_socket.reset(socket(AF_INET, SOCK_DGRAM, 0));
        const sockaddr_in local = loopback(address, 0);
        EXPECT_EQ(bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(WSAEventSelect(m_socket.get(), m_event, FD_READ), 0);
    }
    ~client() { CloseHandle(m_event); }

    void send(const std::vector<std::uint8_t>& datagram, const sockaddr_in& to) {
        ASSERT_EQ(sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()),
                         static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to),
                  static_cast<int>(datagram.size()));
    }

    // The next datagram, waited for; nullopt when none comes.
    std::optional<std::vector<std::uint8_t>> receive(DWORD milliseconds = arrival_ms) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (std::optional<std::vector<std::uint8_t>> got = poll())
                return got;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            WaitForSingleObject(m_event, static_cast<DWORD>(left.count()));
            WSANETWORKEVENTS happened{};
            WSAEnumNetworkEvents(m_socket.get(), m_event, &happened);
        }
    }

    // A datagram that waits already, else nullopt.
    std::optional<std::vector<std::uint8_t>> poll() {
        std::vector<std::uint8_t> buffer(2048);
        sockaddr_in from{};
        int from_size = sizeof from;
        const int got =
            recvfrom(m_socket.get(), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                     0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        m_last_sender = from;
        return buffer;
    }

    // Where the last datagram came from: the requestor's reply socket.
    const sockaddr_in& last_sender() const { return m_last_sender; }
    std::uint16_t port() const {
        sockaddr_in bound{};
        int size = sizeof bound;
        getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&bound), &size);
        return ntohs(bound.sin_port);
    }

private:
    krx::socket_holder m_socket;
    HANDLE m_event = nullptr;
    sockaddr_in m_last_sender{};
};

} // namespace onchannel_test
