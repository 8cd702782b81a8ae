/*
 * Plays the unit's side with two UDP sockets on one loopback address, the command port fixed and
 * the data port chosen by the system. The test decides every reply itself: it receives a datagram,
 * builds the answer from the byte helpers and sends it to the address the datagram came from.
 */
#include "fake_unit.h"

#include <krx/testing/loopback.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace flowcast2_test {

namespace {

struct socket_library {
    socket_library() {
        WSADATA data;
        WSAStartup(0x0202, &data);
    }
    ~socket_library() { WSACleanup(); }
};

// A failed bind returns INVALID_SOCKET instead of throwing, so the constructor can go on to
// another address.
SOCKET bound_socket(unsigned address, std::uint16_t port) {
    // Static, so Winsock starts before the first socket is made and is cleaned up once, at process
    // exit.
    static socket_library started;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("socket failed");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

std::optional<datagram> receive_on(SOCKET s, DWORD milliseconds) {
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
    datagram d;
    // Larger than any UDP datagram, so none is cut short; the vector shrinks to the received
    // length afterwards.
    d.data.resize(65536);
    int from_length = sizeof d.from;
    const int length = recvfrom(s, reinterpret_cast<char*>(d.data.data()), static_cast<int>(d.data.size()), 0,
                                reinterpret_cast<sockaddr*>(&d.from), &from_length);
    // A timeout and a socket error look the same to the caller, while an empty datagram still
    // counts as received.
    if (length < 0)
        return std::nullopt;
    d.data.resize(static_cast<std::size_t>(length));
    return d;
}

void send_on(SOCKET s, const sockaddr_in& to, const bytes& data) {
    sendto(s, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace

fake_unit::fake_unit() {
    // Each unit of this process takes the next host of the process's own loopback block.
    static std::atomic<int> next_host{0};
    // Hosts run from 1 to 254 and then start again at 1; an address whose command port is taken is
    // skipped.
    for (int attempt = 0; attempt < 254 && m_control == INVALID_SOCKET; ++attempt) {
        m_address =
            krx::testing::own_loopback_block().network() + static_cast<unsigned>(next_host++ % 254 + 1);
        m_control = bound_socket(m_address, 49155);
    }
    if (m_control == INVALID_SOCKET)
        throw std::runtime_error("no free loopback address for the unit");
    m_data = bound_socket(m_address, 0);
    sockaddr_in local{};
    int length = sizeof local;
    // Port 0 let the system choose, so the real number has to be read back for the control
    // replies.
    getsockname(m_data, reinterpret_cast<sockaddr*>(&local), &length);
    m_data_port = ntohs(local.sin_port);
}

fake_unit::~fake_unit() {
    closesocket(m_control);
    closesocket(m_data);
}

std::optional<datagram> fake_unit::receive_control(DWORD milliseconds) {
    return receive_on(m_control, milliseconds);
}

std::optional<datagram> fake_unit::receive_data(DWORD milliseconds) {
    return receive_on(m_data, milliseconds);
}

void fake_unit::send_control(const sockaddr_in& to, const bytes& data) {
    send_on(m_control, to, data);
}

void fake_unit::send_data(const sockaddr_in& to, const bytes& data) {
    send_on(m_data, to, data);
}

bytes be16(unsigned v) {
    // The high byte goes first: 5000 becomes 0x13, 0x88.
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

bytes be32(unsigned v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// The left side is taken by value, so a chain of + builds a new packet and leaves its named parts
// as they were.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The terminating zero is left out; a test that expects one has to add it.
bytes text_bytes(const char* text) {
    return bytes(text, text + std::strlen(text));
}

} // namespace flowcast2_test
