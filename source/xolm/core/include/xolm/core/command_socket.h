// The socket of one unit's request/reply exchanges: UDP, bound to any local port and connected to the
// unit's command port (BasePort + 3), so that only that port's datagrams are received. Used by one thread at
// a time; it blocks that thread for up to RetryCount x RetryTimeout milliseconds and holds no lock, so a
// caller that held the model lock looks its objects up again by key afterwards.
//
//     tarnwick::mcm::command_socket socket;
//     socket.open(address);
//     socket.exchange(request);   // the reply replaces the request
#pragma once

#include <modulekit/socket_holder.h>
#include <xolm/unit/buffer_pool.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::mcm {

class command_socket {
public:
    command_socket() = default;
    ~command_socket() { close(); }
    command_socket(const command_socket&) = delete;
    command_socket& operator=(const command_socket&) = delete;

    // Opens a socket connected to the unit (IPv4 address, host order) at BasePort + 3, with the IP
    // type-of-service byte McmTosValue when that is not 0. win32::error with the socket library's code.
    void open(std::uint32_t address);

    // Sends the request's length bytes and waits RetryTimeout milliseconds for a reply, at most RetryCount
    // sends in all (both settings read once, at the start); receives the reply into the buffer, up to
    // capacity bytes, and returns its length. Datagrams already waiting (late replies of an earlier
    // exchange) are dropped before each send. Errors: generic_error "timeout error" when no reply came
    // (at once when RetryCount is 0 or less), buffer_overflow for a reply longer than capacity,
    // win32::error for a failing socket call. The socket stays open either way.
    std::size_t exchange(std::uint8_t* buffer, std::size_t length, std::size_t capacity);
    // The same on a datagram: sends begin..end, receives into begin..limit and sets end behind the reply.
    void exchange(datagram& request);

    // Closes the socket; nothing when closed.
    void close() noexcept;

    bool is_open() const noexcept { return m_socket.get() != INVALID_SOCKET; }
    SOCKET handle() const noexcept { return m_socket.get(); }

private:
    // Drops what is waiting on the socket.
    void drain();

    krx::socket_holder m_socket;
};

} // namespace tarnwick::mcm
