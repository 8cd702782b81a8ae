#include "fake_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace ryn_test {

namespace {

sockaddr_in address_of(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}

int remaining(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool can_bind(int type, std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type, 0);
    const sockaddr_in a = address_of(address, port);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Below the range the system hands to sockets bound to port 0: a socket of another program bound to port 0
// on every address, which would take the port from the own hosts too, never gets it between the probe and
// the link's own bind.
std::uint16_t pick_port() {
    unsigned first_dynamic = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_dynamic;
    first_dynamic = std::clamp(first_dynamic, 2048u, 65536u);
    for (std::uint32_t attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<std::uint16_t>(
            1024 + (static_cast<std::uint32_t>(::getpid()) * 7 + attempt * 13) % (first_dynamic - 1024));
        bool free = true;
        for (std::uint32_t n = 1; n <= 3 && free; ++n)
            free = can_bind(SOCK_DGRAM, loopback(n), port) && can_bind(SOCK_STREAM, loopback(n), port);
        if (free)
            return port;
    }
    throw std::runtime_error("no free port");
}

void append_le(bytes& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

std::uint64_t read_le(const bytes& in, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint64_t>(in.at(offset + static_cast<std::size_t>(i)));
    return value;
}

udp_peer::udp_peer(std::uint32_t address, std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in a = address_of(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("fake peer cannot bind");
}

udp_peer::~udp_peer() {
    ::close(m_fd);
}

void udp_peer::send_to(std::uint32_t address, std::uint16_t port, const bytes& datagram) const {
    const sockaddr_in a = address_of(address, port);
    ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

std::optional<udp_peer::datagram> udp_peer::receive(std::uint32_t type, int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (readable(m_fd, remaining(end))) {
        bytes data(65536);
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t got =
            ::recvfrom(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0)
            continue;
        data.resize(static_cast<std::size_t>(got));
        if (data.size() >= 4 && read_le(data, 0, 4) == type)
            return datagram{std::move(data), ntohl(from.sin_addr.s_addr)};
    }
    return std::nullopt;
}

tcp_connection::~tcp_connection() {
    if (m_fd >= 0)
        ::close(m_fd);
}

tcp_connection tcp_connection::connect(std::uint32_t from, std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = address_of(from, 0);
    const sockaddr_in remote = address_of(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return tcp_connection(-1);
    }
    return tcp_connection(fd);
}

bool tcp_connection::send_all(const bytes& data) const {
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t sent = ::send(m_fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

std::optional<bytes> tcp_connection::receive(std::size_t n, int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bytes data(n);
    std::size_t at = 0;
    while (at < n) {
        if (!readable(m_fd, remaining(end)))
            return std::nullopt;
        const ssize_t got = ::recv(m_fd, data.data() + at, n - at, 0);
        if (got <= 0)
            return std::nullopt;
        at += static_cast<std::size_t>(got);
    }
    return data;
}

std::optional<bytes> tcp_connection::receive_to_end(int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bytes data;
    for (;;) {
        if (!readable(m_fd, remaining(end)))
            return std::nullopt;
        std::byte piece[65536];
        const ssize_t got = ::recv(m_fd, piece, sizeof piece, 0);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return data;
        data.insert(data.end(), piece, piece + got);
    }
}

tcp_server::tcp_server(std::uint32_t address, std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = address_of(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0)
        throw std::runtime_error("fake server cannot listen");
}

tcp_server::~tcp_server() {
    ::close(m_fd);
}

std::optional<tcp_connection> tcp_server::accept(int timeout_ms) const {
    if (!readable(m_fd, timeout_ms))
        return std::nullopt;
    const int fd = ::accept(m_fd, nullptr, nullptr);
    if (fd < 0)
        return std::nullopt;
    return tcp_connection(fd);
}

} // namespace ryn_test
