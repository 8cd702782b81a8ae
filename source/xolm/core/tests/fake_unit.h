// A unit as the command socket tests see it: a UDP socket on a loopback address (host N of the process's
// own block, one N per test)
// and a free port, which the test makes the unit's command port by setting BasePort 3 below it. The test
// reads each request and answers it by hand.
#pragma once

#include "own_address.h"

#include <xolm/core/settings.h>

#include <modulekit/socket_holder.h>
#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace xolm_test {

using bytes = std::vector<std::uint8_t>;

class fake_unit {
public:
    // Binds host last_octet of the own block on a free port and sets BasePort to that port - 3.
    explicit fake_unit(std::uint8_t last_octet) : m_address(own_host(last_octet)) {
        m_socket.open();
        m_socket.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(m_address);
        EXPECT_EQ(bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0)
            << WSAGetLastError();
        int length = sizeof at;
        EXPECT_EQ(getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
        m_port = ntohs(at.sin_port);
        tarnwick::settings::set_base_port(static_cast<std::uint16_t>(m_port - 3));
    }

    std::uint32_t address() const { return m_address; }
    std::uint16_t port() const { return m_port; }

    // The next request, or none within the wait; remembers its sender for reply.
    std::optional<bytes> receive(std::chrono::milliseconds wait = std::chrono::milliseconds(60000)) {
        fd_set read_set;
        FD_ZERO(&read_set);
        FD_SET(m_socket.get(), &read_set);
        timeval limit{};
        limit.tv_sec = static_cast<decltype(limit.tv_sec)>(wait.count() / 1000);
        limit.tv_usec = static_cast<decltype(limit.tv_usec)>(wait.count() % 1000 * 1000);
        if (select(0, &read_set, nullptr, nullptr, &limit) != 1)
            return std::nullopt;
        bytes request(4096);
        int length = sizeof m_sender;
        const int n =
            recvfrom(m_socket.get(), reinterpret_cast<char*>(request.data()),
                     static_cast<int>(request.size()), 0, reinterpret_cast<sockaddr*>(&m_sender), &length);
        if (n < 0)
            return std::nullopt;
        request.resize(static_cast<std::size_t>(n));
        m_received_at.push_back(std::chrono::steady_clock::now());
        return request;
    }

    // Sends the bytes to the sender of the last request.
    void reply(const bytes& answer) {
        EXPECT_EQ(sendto(m_socket.get(), reinterpret_cast<const char*>(answer.data()),
                         static_cast<int>(answer.size()), 0, reinterpret_cast<const sockaddr*>(&m_sender),
                         sizeof m_sender),
                  static_cast<int>(answer.size()))
            << WSAGetLastError();
    }

    // When each request came.
    const std::vector<std::chrono::steady_clock::time_point>& received_at() const { return m_received_at; }

private:
    krx::socket_holder m_socket;
    std::uint32_t m_address;
    std::uint16_t m_port = 0;
    sockaddr_in m_sender{};
    std::vector<std::chrono::steady_clock::time_point> m_received_at;
};

// Keeps the settings that a test changes and puts them back.
class saved_settings {
public:
    saved_settings()
        : m_base_port(tarnwick::settings::base_port()), m_retry_count(tarnwick::settings::retry_count()),
          m_retry_timeout(tarnwick::settings::retry_timeout()), m_tos(tarnwick::settings::mcm_tos_value()) {}
    ~saved_settings() {
        tarnwick::settings::set_base_port(m_base_port);
        tarnwick::settings::set_retry_count(m_retry_count);
        tarnwick::settings::set_retry_timeout(m_retry_timeout);
        tarnwick::settings::set_mcm_tos_value(m_tos);
    }
    saved_settings(const saved_settings&) = delete;
    saved_settings& operator=(const saved_settings&) = delete;

private:
    std::uint16_t m_base_port;
    std::int32_t m_retry_count;
    std::uint32_t m_retry_timeout;
    std::uint8_t m_tos;
};

} // namespace xolm_test
