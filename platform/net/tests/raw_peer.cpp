/*
 * Acts as the other end for the socket tests through plain system calls: it sends datagrams,
 * breaks connections, receives with the TOS byte, and reads the host name and interfaces. Sockets
 * are made on the process's own loopback address with a port the system picks. The sending
 * functions open and close a descriptor per call, while raw_udp_receiver holds one for its
 * lifetime. Failures come back as false, an empty optional or an empty list, and the caller's test
 * decides what they mean.
 */
#include "raw_peer.h"

#include <krx/testing/loopback.h>

#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krx::net_test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // The block's number is in host order, so 1 is added before the conversion. The fixture
    // computes its address in the same way, and both sides have to agree for the peers to meet.
    sa.sin_addr.s_addr = htonl(krx::testing::own_loopback_block().network() + 1);
    return sa;
}

// A socket of type on the own address and a free port, so what it sends comes from that address.
int own_socket(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in sa = loopback(0);
    // A failed socket call skips the bind and falls through to return the negative descriptor, so
    // callers need one check for both failures.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool raw_send_datagram(std::uint16_t port, const std::string& bytes) {
    int fd = own_socket(SOCK_DGRAM);
    if (fd < 0)
        return false;
    sockaddr_in to = loopback(port);
    ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

bool raw_connect_and_reset(std::uint16_t port, const std::string& bytes) {
    int fd = own_socket(SOCK_STREAM);
    if (fd < 0)
        return false;
    sockaddr_in to = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    // MSG_NOSIGNAL makes a send on a broken connection return an error; otherwise SIGPIPE would
    // end the test process.
    if (ok && !bytes.empty())
        ok = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    // Linger switched on with a time of 0 makes close drop the connection with an RST instead of
    // the usual FIN.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    return ok;
}

raw_udp_receiver::raw_udp_receiver() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    sockaddr_in sa = loopback(0);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The bind asked for port 0, so the port actually given has to be read back before port() can
    // report it.
    socklen_t len = sizeof sa;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
}

raw_udp_receiver::~raw_udp_receiver() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<raw_udp_receiver::datagram> raw_udp_receiver::receive(int timeout_ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1)
        return std::nullopt;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram is not cut short.
    char buffer[65536];
    char control[256];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(m_fd, &msg, 0);
    if (n < 0)
        return std::nullopt;
    datagram d;
    d.bytes.assign(buffer, static_cast<std::size_t>(n));
    // The TOS byte arrives as a control message because the constructor switched IP_RECVTOS on.
    // Without such a message tos keeps its -1.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
            d.tos = *reinterpret_cast<unsigned char*>(CMSG_DATA(c));
    return d;
}

std::string raw_host_name() {
    // Zeroed and passed one byte short, so the name is terminated even when the system cuts it.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::vector<std::pair<std::string, std::string>> raw_interfaces() {
    // getifaddrs gives an entry per address, so an interface with one IPv4 and two IPv6 addresses
    // appears at least three times. Keying by index merges these into one item and sorts the
    // result.
    std::map<unsigned, std::pair<std::string, std::string>> by_index;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
            continue;
        // Creates the item even when this entry holds no IPv4 address, so such an interface is
        // still listed. The check for an empty text below keeps the first IPv4 address found.
        auto& item = by_index[::if_nametoindex(a->ifa_name)];
        item.first = a->ifa_name;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && item.second.empty()) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            item.second = text;
        }
    }
    ::freeifaddrs(list);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [index, item] : by_index)
        out.emplace_back(item.first, item.second.empty() ? "0.0.0.0" : item.second);
    return out;
}

} // namespace krx::net_test
