// A peer made with the system's own socket calls, so the library is checked against bytes and behaviour
// it did not produce. Loopback only. Nothing here includes Winsock or system socket headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krx::net_test {

// Sends one datagram from a fresh socket to 127.0.0.1:port (host order).
bool raw_send_datagram(std::uint16_t port, const std::string& bytes);

// Connects to 127.0.0.1:port, sends the bytes, and resets the connection (an RST, not a FIN).
bool raw_connect_and_reset(std::uint16_t port, const std::string& bytes);

// A UDP socket on 127.0.0.1 and a free port that also reports the TOS byte of what it receives.
class raw_udp_receiver {
public:
    raw_udp_receiver();
    ~raw_udp_receiver();
    raw_udp_receiver(const raw_udp_receiver&) = delete;
    raw_udp_receiver& operator=(const raw_udp_receiver&) = delete;

    std::uint16_t port() const { return m_port; }

    struct datagram {
        std::string bytes;
        int tos = -1;
    };
    // The next datagram, or nothing when none comes within the time.
    std::optional<datagram> receive(int timeout_ms);

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The host name as the system gives it.
std::string raw_host_name();

// The interfaces that are up, loopback excluded: name and first IPv4 address in dotted form ("0.0.0.0"
// when it has none).
std::vector<std::pair<std::string, std::string>> raw_interfaces();

} // namespace krx::net_test
