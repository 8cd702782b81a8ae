// A peer of the redundancy link made with the system's own socket calls, so that the link is checked
// against bytes it did not produce. Loopback only. Nothing here includes Winsock.
#pragma once

#include <krx/testing/loopback.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ryn_test {

using bytes = std::vector<std::byte>;

// Host n of the process's own loopback block, first octet in the most significant byte.
inline std::uint32_t loopback(std::uint32_t n) {
    return krx::testing::own_loopback_block().network() + n;
}

// The same as text.
inline std::u16string loopback_text(int n) {
    const std::string text = krx::testing::loopback_address(n);
    return std::u16string(text.begin(), text.end());
}

// A port free for UDP and TCP on hosts 1 to 3, below the system's range for port 0.
std::uint16_t pick_port();

void append_le(bytes& out, std::uint64_t value, int size);
std::uint64_t read_le(const bytes& in, std::size_t offset, int size);

// A UDP socket bound to address:port.
class udp_peer {
public:
    udp_peer(std::uint32_t address, std::uint16_t port);
    ~udp_peer();
    udp_peer(const udp_peer&) = delete;
    udp_peer& operator=(const udp_peer&) = delete;

    void send_to(std::uint32_t address, std::uint16_t port, const bytes& datagram) const;

    struct datagram {
        bytes data;
        std::uint32_t from;
    };
    // The next datagram whose first word is `type`, or nothing when none comes within the time.
    std::optional<datagram> receive(std::uint32_t type, int timeout_ms) const;

private:
    int m_fd = -1;
};

// One TCP connection.
class tcp_connection {
public:
    explicit tcp_connection(int fd) : m_fd(fd) {}
    tcp_connection(tcp_connection&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    tcp_connection(const tcp_connection&) = delete;
    tcp_connection& operator=(const tcp_connection&) = delete;
    ~tcp_connection();

    // Connects from `from` (any port) to address:port; an invalid connection when refused.
    static tcp_connection connect(std::uint32_t from, std::uint32_t address, std::uint16_t port);

    bool valid() const { return m_fd >= 0; }
    bool send_all(const bytes& data) const;
    // Exactly n bytes, or nothing when the connection ends or the time runs out first.
    std::optional<bytes> receive(std::size_t n, int timeout_ms) const;
    // Everything until the peer closes; nothing when the time runs out first.
    std::optional<bytes> receive_to_end(int timeout_ms) const;

private:
    int m_fd = -1;
};

// A listening TCP socket on address:port.
class tcp_server {
public:
    tcp_server(std::uint32_t address, std::uint16_t port);
    ~tcp_server();
    tcp_server(const tcp_server&) = delete;
    tcp_server& operator=(const tcp_server&) = delete;

    std::optional<tcp_connection> accept(int timeout_ms) const;

private:
    int m_fd = -1;
};

} // namespace ryn_test
