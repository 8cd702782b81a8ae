#include <xolm/core/echo_to_sender.h>

#include <foundation/win32/error.h>
#include <win/winsock2.h>

namespace tarnwick::mcm {

namespace {

class socket_handle {
public:
    socket_handle() : m_socket(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
        if (m_socket == INVALID_SOCKET)
            throw win32::error(static_cast<DWORD>(WSAGetLastError()));
    }
    ~socket_handle() { closesocket(m_socket); }
    socket_handle(const socket_handle&) = delete;
    socket_handle& operator=(const socket_handle&) = delete;
    SOCKET get() const noexcept { return m_socket; }

private:
    SOCKET m_socket;
};

void check_socket_call(int result) {
    if (result == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK)
            throw win32::error(static_cast<DWORD>(code));
    }
}

} // namespace

void echo_to_sender(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) {
    socket_handle sender;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(sender.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
        throw win32::error(static_cast<DWORD>(WSAGetLastError()));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    check_socket_call(connect(sender.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer));
    check_socket_call(send(sender.get(), reinterpret_cast<const char*>(datagram.data()),
                           static_cast<int>(datagram.size()), 0));
}

} // namespace tarnwick::mcm
