// A UDP socket of the unit protocol. It holds one use of the module's socket library while open (the
// library starts with the first open socket of the module and stops after the last closes). Every failing
// call throws win32::error with the socket library's code; a would-block condition on send or receive is
// not a failure.
//
//     tarnwick::mcm::udp_socket s;
//     s.open();
//     s.bind(tarnwick::mcm::ipv4_address(INADDR_ANY, 0));
//     s.send_to(bytes, tarnwick::mcm::ipv4_address(unit, port));
#pragma once

#include <modulekit/socket_holder.h>

#include <win/winsock2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::mcm {

// An IPv4 socket address from a host-order address and port.
sockaddr_in ipv4_address(std::uint32_t address, std::uint16_t port) noexcept;

// Throws generic_error "timeout error": a unit did not answer in time.
[[noreturn]] void raise_timeout();

struct received_from {
    // False when nothing was waiting; an empty datagram is taken with length 0.
    bool taken = false;
    std::size_t length = 0;
    sockaddr_in sender{};
};

class udp_socket {
public:
    udp_socket() = default;
    ~udp_socket() { close(); }
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;

    // A new IPv4 datagram socket; the socket use is given back when creation fails.
    void open();
    // Nothing when closed.
    void close() noexcept;
    bool is_open() const noexcept { return m_socket.get() != INVALID_SOCKET; }
    SOCKET handle() const noexcept { return m_socket.get(); }

    // A 4-byte option.
    void set_option(int level, int option, std::uint32_t value);
    void bind(const sockaddr_in& local);
    // The bound address and port.
    sockaddr_in local_address() const;

    // Where send_to sends when it is given no destination.
    void set_destination(const sockaddr_in& destination) noexcept { m_destination = destination; }
    const sockaddr_in& destination() const noexcept { return m_destination; }

    // One datagram; nothing sent and nothing thrown when it would block.
    void send_to(std::span<const std::uint8_t> bytes, int flags = 0);
    void send_to(std::span<const std::uint8_t> bytes, const sockaddr_in& destination, int flags = 0);
    // One datagram into the buffer; nothing taken when nothing waits. A datagram longer than the buffer
    // throws win32::error WSAEMSGSIZE and is gone; the next one arrives whole.
    received_from receive_from(std::uint8_t* buffer, std::size_t size, int flags = 0);
    // True when a datagram waits, within milliseconds (0 polls once).
    bool wait_readable(std::uint32_t milliseconds);

private:
    krx::socket_holder m_socket;
    sockaddr_in m_destination{};
};

} // namespace tarnwick::mcm
