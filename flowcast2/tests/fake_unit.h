// A unit for the protocol tests, driven byte by byte by the test: its command port 49155 and a data port,
// both on a loopback address of its own from the process's own block, so tests running at once do not meet.
#pragma once

#include <win/winsock2.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace flowcast2_test {

using bytes = std::vector<unsigned char>;

struct datagram {
    bytes data;
    sockaddr_in from{};
};

class fake_unit {
public:
    fake_unit();
    ~fake_unit();
    fake_unit(const fake_unit&) = delete;
    fake_unit& operator=(const fake_unit&) = delete;

    // The unit's IPv4 address in host order.
    unsigned address() const { return m_address; }
    // The data port's two bytes as a control reply carries them.
    bytes data_port() const {
        return {static_cast<unsigned char>(m_data_port >> 8), static_cast<unsigned char>(m_data_port)};
    }

    // One datagram, or none within the time.
    std::optional<datagram> receive_control(DWORD milliseconds = 60000);
    std::optional<datagram> receive_data(DWORD milliseconds = 60000);
    void send_control(const sockaddr_in& to, const bytes& data);
    void send_data(const sockaddr_in& to, const bytes& data);

private:
    SOCKET m_control = INVALID_SOCKET;
    SOCKET m_data = INVALID_SOCKET;
    unsigned m_address = 0;
    std::uint16_t m_data_port = 0;
};

// Big-endian fields, to write expected bytes with.
bytes be16(unsigned v);
bytes be32(unsigned v);
bytes operator+(bytes a, const bytes& b);
bytes text_bytes(const char* text);

} // namespace flowcast2_test
