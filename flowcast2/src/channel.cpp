#include "channel.h"

#include <win/synch.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace flow_cast {

namespace {

[[noreturn]] void fail(std::int32_t category, std::int32_t code, std::int32_t value) {
    throw error{category, code, value};
}

} // namespace

channel::channel(unsigned unit_address, unsigned rate, const char* remote_name, HANDLE cancel_event,
                 timing& clock)
    : m_rate(rate), m_unit_address(unit_address), m_remote_name(remote_name ? remote_name : ""),
      m_clock(clock), m_cancel_event(cancel_event) {}

channel::~channel() {
    close();
}

void channel::open() {
    if (m_socket != INVALID_SOCKET)
        fail(5, 5, static_cast<std::int32_t>(m_socket));
    try {
        m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (m_socket == INVALID_SOCKET)
            fail(5, 3, WSAGetLastError());
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = 0;
        if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            fail(5, 7, WSAGetLastError());
        m_socket_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_socket_event)
            fail(3, 3, static_cast<std::int32_t>(GetLastError()));
        if (!m_cancel_event) {
            m_cancel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!m_cancel_event)
                fail(3, 3, static_cast<std::int32_t>(GetLastError()));
            m_own_cancel_event = true;
        }
    } catch (...) {
        close();
        throw;
    }
}

void channel::close() {
    if (m_socket != INVALID_SOCKET) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
    if (m_socket_event) {
        CloseHandle(m_socket_event);
        m_socket_event = nullptr;
    }
    if (m_own_cancel_event) {
        CloseHandle(m_cancel_event);
        m_cancel_event = nullptr;
        m_own_cancel_event = false;
    }
}

void channel::send(const sockaddr_in& endpoint, const void* bytes, std::size_t length,
                   std::int32_t category) {
    if (sendto(m_socket, static_cast<const char*>(bytes), static_cast<int>(length), 0,
               reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == SOCKET_ERROR)
        fail(category, 15, WSAGetLastError());
}

std::size_t channel::receive(void* buffer, std::size_t size, std::int32_t category, DWORD milliseconds) {
    // The event is manual-reset: cleared before arming, so only readiness seen by this arming wakes the wait.
    ResetEvent(m_socket_event);
    if (WSAEventSelect(m_socket, m_socket_event, FD_READ) != 0)
        fail(category, 14, WSAGetLastError());
    const DWORD result = m_clock.wait_receive(m_cancel_event, m_socket_event, milliseconds);
    WSAEventSelect(m_socket, m_socket_event, 0);
    if (result == WAIT_OBJECT_0)
        fail(1, 0, 0);
    if (result == WAIT_TIMEOUT)
        return 0;
    if (result != WAIT_OBJECT_0 + 1)
        fail(category, 1, static_cast<std::int32_t>(result));

    sockaddr_in from{};
    int from_length = sizeof from;
    const int length = recvfrom(m_socket, static_cast<char*>(buffer), static_cast<int>(size), 0,
                                reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        // The readiness was taken by an earlier receive: nothing came in time after all.
        if (code == WSAEWOULDBLOCK)
            return 0;
        fail(category, 16, code);
    }
    if (from.sin_addr.s_addr != htonl(m_unit_address))
        return 0;
    // Once the data flow, what comes from the control port is a late reply to a repeated control request
    // (the unit opened a second transfer for it), never a data packet.
    const std::uint16_t control = htons(control_port);
    if (m_data_endpoint.sin_port != 0 && m_data_endpoint.sin_port != control && from.sin_port == control)
        return 0;
    return static_cast<std::size_t>(length);
}

void channel::pause(DWORD milliseconds, std::int32_t category) {
    const DWORD result = m_clock.wait_pause(m_cancel_event, milliseconds);
    if (result == WAIT_OBJECT_0)
        fail(1, 0, 0);
    if (result != WAIT_TIMEOUT)
        fail(category, 1, static_cast<std::int32_t>(result));
}

void channel::set_blocking() {
    ULONG non_blocking = 0;
    if (ioctlsocket(m_socket, FIONBIO, &non_blocking) != 0)
        fail(5, 12, WSAGetLastError());
}

std::uint16_t channel::local_port() {
    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        fail(5, 13, WSAGetLastError());
    return local.sin_port;
}

void channel::init_blocks(std::uint32_t size, std::uint32_t size_of_block, std::uint32_t count) {
    // Both in 32-bit arithmetic: a zero-byte file (no blocks) fails the second test.
    if (!(count * size_of_block >= size && size_of_block * (count - 1) < size))
        fail(2, 24, 0);
    try {
        m_block_table.assign(count, 0);
    } catch (const std::bad_alloc&) {
        fail(15, 2, static_cast<std::int32_t>(static_cast<std::uint64_t>(count) * sizeof(std::uint32_t)));
    }
    m_file_size = size;
    m_block_size = size_of_block;
    m_block_count = count;
    m_done_count = 0;
}

std::uint32_t channel::control_exchange(std::uint8_t command, std::uint32_t value,
                                        unsigned char (&reply)[control_buffer_size]) {
    const std::size_t name_length = std::min(m_remote_name.size(), max_remote_name);
    unsigned char request[control_buffer_size] = {};
    request[0] = 0x00;
    request[1] = 'C';
    request[2] = 1;
    request[3] = command;
    write16(request + 4, static_cast<std::uint16_t>(12 + name_length));
    const std::uint16_t port = local_port();
    std::memcpy(request + 6, &port, 2);
    write16(request + 8, static_cast<std::uint16_t>(block_size));
    write32(request + 10, value);
    write32(request + 14, static_cast<std::uint32_t>(name_length));
    std::memcpy(request + 18, m_remote_name.data(), name_length);

    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    unit.sin_addr.s_addr = htonl(m_unit_address);
    unit.sin_port = htons(control_port);

    std::size_t length = 0;
    for (unsigned attempt = 0; attempt < m_retries && length == 0; ++attempt) {
        send(unit, request, 18 + name_length, 7);
        length = receive(reply, sizeof reply, 8, m_timeout * 1000);
    }
    if (length == 0)
        fail(8, 21, m_retries);
    if (length < 2 || reply[1] != 'D')
        fail(8, 19, length < 2 ? -1 : reply[1]);
    if (length < 5)
        fail(8, 24, static_cast<std::int32_t>(length));
    const std::uint32_t payload_length = read16(reply + 3);
    if (length != payload_length + 5)
        fail(8, 24, static_cast<std::int32_t>(payload_length));
    return payload_length;
}

void channel::refuse(const unsigned char (&reply)[control_buffer_size], std::uint32_t payload_length) {
    // The text length at offset 6 may reach past the datagram: the text is cut at its end.
    const std::size_t datagram_length = payload_length + 5;
    const std::size_t text_length = std::min<std::size_t>(read32(reply + 6), datagram_length - 10);
    std::string text(reinterpret_cast<const char*>(reply + 10), text_length);
    // The text is kept as a NUL-terminated string: it ends at the first NUL the unit sent.
    text.resize(std::strlen(text.c_str()));
    throw mcm_error{reply[5], std::move(text)};
}

void channel::set_data_port(std::uint16_t network_port) {
    m_data_endpoint = sockaddr_in{};
    m_data_endpoint.sin_family = AF_INET;
    m_data_endpoint.sin_addr.s_addr = htonl(m_unit_address);
    m_data_endpoint.sin_port = network_port;
}

} // namespace flow_cast
