#include <xolm/core/command_socket.h>

#include <xolm/core/settings.h>
#include <xolm/unit/errors.h>
#include <xolm/unit/udp_socket.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/winsock2.h>
#include <win/ws2tcpip.h>

#include <array>

namespace tarnwick::mcm {

namespace {

constexpr std::uint16_t command_port_offset = 3;
// At most this many waiting datagrams are dropped before a send; a unit that floats more still gets its
// request, and its reply is told from the flood by nothing else anyway.
constexpr int most_dropped = 64;

[[noreturn]] void raise_last() {
    win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

} // namespace

void command_socket::open(std::uint32_t address) {
    close();
    m_socket.open();
    m_socket.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const SOCKET s = m_socket.get();
    if (s == INVALID_SOCKET)
        raise_last();
    const sockaddr_in local = ipv4_address(INADDR_ANY, 0);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
        raise_last();
    const sockaddr_in unit =
        ipv4_address(address, static_cast<std::uint16_t>(settings::base_port() + command_port_offset));
    if (connect(s, reinterpret_cast<const sockaddr*>(&unit), sizeof unit) == SOCKET_ERROR)
        raise_last();
    if (const int tos = settings::mcm_tos_value(); tos != 0) {
        if (setsockopt(s, IPPROTO_IP, IP_TOS, reinterpret_cast<const char*>(&tos), sizeof tos) ==
            SOCKET_ERROR)
            raise_last();
    }
}

void command_socket::drain() {
    const SOCKET s = m_socket.get();
    std::array<char, 2048> scratch;
    for (int dropped = 0; dropped < most_dropped && wait_readable(s, 0); ++dropped) {
        if (recv(s, scratch.data(), static_cast<int>(scratch.size()), 0) != SOCKET_ERROR)
            continue;
        // An oversize datagram is dropped whole; a port-unreachable report of an earlier send is stale.
        const int code = WSAGetLastError();
        if (code != WSAEMSGSIZE && code != WSAECONNRESET)
            raise_last();
    }
}

std::size_t command_socket::exchange(std::uint8_t* buffer, std::size_t length, std::size_t capacity) {
    const std::int32_t retry_count = settings::retry_count();
    const std::uint32_t retry_timeout = settings::retry_timeout();
    const SOCKET s = m_socket.get();
    bool replied = false;
    for (std::int32_t attempt = 0; attempt < retry_count && !replied; ++attempt) {
        drain();
        if (send(s, reinterpret_cast<const char*>(buffer), static_cast<int>(length), 0) == SOCKET_ERROR)
            raise_last();
        replied = wait_readable(s, retry_timeout);
    }
    if (!replied)
        throw generic_error(u"timeout error");
    const int received = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (received == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEMSGSIZE)
            throw buffer_overflow();
        raise_last();
    }
    return static_cast<std::size_t>(received);
}

void command_socket::exchange(datagram& request) {
    const std::size_t received =
        exchange(request.begin, static_cast<std::size_t>(request.end - request.begin), request.capacity());
    request.end = request.begin + received;
}

void command_socket::close() noexcept {
    m_socket.close();
}

} // namespace tarnwick::mcm
