#include <xolm/unit/udp_socket.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>

namespace tarnwick::mcm {

namespace {

[[noreturn]] void raise_last() {
    win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

} // namespace

sockaddr_in ipv4_address(std::uint32_t address, std::uint16_t port) noexcept {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

void raise_timeout() {
    throw generic_error(u"timeout error");
}

void udp_socket::open() {
    close();
    m_socket.open();
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        const int code = WSAGetLastError();
        m_socket.close();
        win32::raise(static_cast<DWORD>(code));
    }
    m_socket.reset(s);
}

void udp_socket::close() noexcept {
    m_socket.close();
}

void udp_socket::set_option(int level, int option, std::uint32_t value) {
    if (setsockopt(m_socket.get(), level, option, reinterpret_cast<const char*>(&value), sizeof value) ==
        SOCKET_ERROR)
        raise_last();
}

void udp_socket::bind(const sockaddr_in& local) {
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
        raise_last();
}

sockaddr_in udp_socket::local_address() const {
    sockaddr_in local{};
    int size = sizeof local;
    if (getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&local), &size) == SOCKET_ERROR)
        raise_last();
    return local;
}

void udp_socket::send_to(std::span<const std::uint8_t> bytes, int flags) {
    send_to(bytes, m_destination, flags);
}

void udp_socket::send_to(std::span<const std::uint8_t> bytes, const sockaddr_in& destination, int flags) {
    if (sendto(m_socket.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
               flags, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        raise_last();
}

received_from udp_socket::receive_from(std::uint8_t* buffer, std::size_t size, int flags) {
    received_from result;
    int sender_size = sizeof result.sender;
    const int received = recvfrom(m_socket.get(), reinterpret_cast<char*>(buffer), static_cast<int>(size),
                                  flags, reinterpret_cast<sockaddr*>(&result.sender), &sender_size);
    if (received == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return {};
        raise_last();
    }
    result.taken = true;
    result.length = static_cast<std::size_t>(received);
    return result;
}

bool udp_socket::wait_readable(std::uint32_t milliseconds) {
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(m_socket.get(), &read_set);
    timeval wait{};
    wait.tv_sec = static_cast<decltype(wait.tv_sec)>(milliseconds / 1000);
    wait.tv_usec = static_cast<decltype(wait.tv_usec)>(milliseconds % 1000 * 1000);
    const int ready = select(0, &read_set, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR)
        raise_last();
    return ready > 0;
}

} // namespace tarnwick::mcm
