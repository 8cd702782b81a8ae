/*
 * Carries out socket work on Linux descriptors: endpoints, flags, options and readiness bits are
 * translated to the system's form, the call is made, and errno becomes part of the result. The
 * poll translators serve both wait_ready and readiness_set. Descriptors passed as a plain int stay
 * the caller's; new ones are handed out in a unique_fd. No lock is taken and no global state is
 * kept: what lasts between calls sits in the kernel or in the descriptor an object owns.
 */
#include "posix_socket.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krx::platform::posix {

namespace {

// Neither this nor from_sockaddr swaps bytes, since both forms hold address and port in network
// order.
sockaddr_in to_sockaddr(const endpoint& ep) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = ep.port;
    sa.sin_addr.s_addr = ep.address;
    return sa;
}

endpoint from_sockaddr(const sockaddr_in& sa) {
    return endpoint{sa.sin_addr.s_addr, sa.sin_port};
}

// Bits other than these three flags are dropped and do not reach the kernel.
int system_flags(int flags) {
    int out = 0;
    if (flags & flag_oob)
        out |= MSG_OOB;
    if (flags & flag_peek)
        out |= MSG_PEEK;
    if (flags & flag_dont_route)
        out |= MSG_DONTROUTE;
    return out;
}

// After an interrupted connect the attempt goes on in the kernel: wait for it and take its result.
int finish_interrupted_connect(int fd) {
    // Calling connect again would report the state of the running attempt, such as EALREADY,
    // instead of its outcome. The socket polls as ready on success and on failure alike, so
    // SO_ERROR decides: 0, or the errno of the attempt, for instance ECONNREFUSED. The poll has no
    // time limit.
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        int n = ::poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        return err;
    }
}

struct option_place {
    int level;
    int name;
};

// The switch lists every enumerator; for any other value this returns false, and set_option and
// get_option answer ENOPROTOOPT without a system call.
bool place_of(option which, option_place& out) {
    switch (which) {
    case option::reuse_address:
        out = {SOL_SOCKET, SO_REUSEADDR};
        return true;
    case option::broadcast:
        out = {SOL_SOCKET, SO_BROADCAST};
        return true;
    case option::send_buffer:
        out = {SOL_SOCKET, SO_SNDBUF};
        return true;
    case option::receive_buffer:
        out = {SOL_SOCKET, SO_RCVBUF};
        return true;
    case option::pending_error:
        out = {SOL_SOCKET, SO_ERROR};
        return true;
    case option::ip_tos:
        out = {IPPROTO_IP, IP_TOS};
        return true;
    case option::ip_ttl:
        out = {IPPROTO_IP, IP_TTL};
        return true;
    case option::multicast_ttl:
        out = {IPPROTO_IP, IP_MULTICAST_TTL};
        return true;
    case option::multicast_loop:
        out = {IPPROTO_IP, IP_MULTICAST_LOOP};
        return true;
    case option::multicast_interface:
        out = {IPPROTO_IP, IP_MULTICAST_IF};
        return true;
    case option::tcp_no_delay:
        out = {IPPROTO_TCP, TCP_NODELAY};
        return true;
    }
    return false;
}

short to_poll_events(short wanted) {
    short events = 0;
    if (wanted & ready_in)
        events |= POLLIN;
    if (wanted & ready_out)
        events |= POLLOUT;
    if (wanted & ready_priority)
        events |= POLLPRI;
    if (wanted & ready_read_hangup)
        events |= POLLRDHUP;
    return events;
}

short from_poll_events(short revents) {
    short got = 0;
    if (revents & POLLIN)
        got |= ready_in;
    if (revents & POLLOUT)
        got |= ready_out;
    if (revents & POLLPRI)
        got |= ready_priority;
    if (revents & POLLERR)
        got |= ready_error;
    // poll gives POLLNVAL for a descriptor that is not open. Counting it as a hang-up lets the
    // waiter see something in got for an entry that poll reported as ready.
    if (revents & (POLLHUP | POLLNVAL))
        got |= ready_hangup;
    if (revents & POLLRDHUP)
        got |= ready_read_hangup;
    return got;
}

} // namespace

// Descriptor 0 is a valid one and is closed like the others; only a negative value means empty.
// The destructor and the move assignment both release the old descriptor through here.
void unique_fd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int open_socket(socket_kind kind, unique_fd& out) {
    int type = kind == socket_kind::stream ? SOCK_STREAM : SOCK_DGRAM;
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    out.reset(fd);
    return 0;
}

int bind_socket(int fd, const endpoint& local) {
    sockaddr_in sa = to_sockaddr(local);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int connect_socket(int fd, const endpoint& remote) {
    sockaddr_in sa = to_sockaddr(remote);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return 0;
    if (errno == EINTR)
        return finish_interrupted_connect(fd);
    return errno;
}

int listen_socket(int fd, int backlog) {
    return ::listen(fd, backlog) == 0 ? 0 : errno;
}

int accept_socket(int fd, unique_fd& out, endpoint* peer) {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // Linux does not pass the listener's O_NONBLOCK on, so the accepted socket starts in
        // blocking mode whatever the listener's mode. Close-on-exec is set in the same call, which
        // leaves no gap in which another thread's fork and exec could inherit the descriptor.
        int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (s < 0 && errno == EINTR)
            continue;
        if (s < 0)
            return errno;
        out.reset(s);
        if (peer)
            *peer = from_sockaddr(sa);
        return 0;
    }
}

int shutdown_socket(int fd, shutdown_how how) {
    int h = how == shutdown_how::receive ? SHUT_RD : how == shutdown_how::send ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd, h) == 0 ? 0 : errno;
}

int local_endpoint(int fd, endpoint& out) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return errno;
    out = from_sockaddr(sa);
    return 0;
}

int peer_endpoint(int fd, endpoint& out) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return errno;
    out = from_sockaddr(sa);
    return 0;
}

transfer send_bytes(int fd, const void* data, std::size_t length, int flags, const endpoint* to) {
    sockaddr_in sa{};
    if (to)
        sa = to_sockaddr(*to);
    for (;;) {
        // Without MSG_NOSIGNAL a send on a broken stream would raise SIGPIPE, which by default
        // ends the process; with it the caller gets EPIPE. A stream may take fewer bytes than
        // asked, and the rest is left to the caller.
        ssize_t n = to ? ::sendto(fd, data, length, system_flags(flags) | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&sa), sizeof sa)
                       : ::send(fd, data, length, system_flags(flags) | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return transfer{0, false, errno};
        return transfer{static_cast<std::size_t>(n), false, 0};
    }
}

transfer receive_bytes(int fd, void* data, std::size_t length, int flags, endpoint* from) {
    for (;;) {
        sockaddr_in sa{};
        iovec iov{data, length};
        // The header is rebuilt for each try because recvmsg writes the name length and the flags
        // back into it. Those flags tell a cut datagram from one that just fits: 10 bytes received
        // into an 8-byte buffer give bytes 8 and truncated true.
        msghdr msg{};
        msg.msg_name = &sa;
        msg.msg_namelen = sizeof sa;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n = ::recvmsg(fd, &msg, system_flags(flags));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return transfer{0, false, errno};
        // A TCP socket supplies no sender address here: the name length comes back as 0 and the
        // caller gets the zero endpoint.
        if (from)
            *from = msg.msg_namelen >= sizeof sa ? from_sockaddr(sa) : endpoint{};
        // Zero bytes with error 0 can mean the end of a stream or a datagram without payload; the
        // caller has to know the socket's kind to tell them apart.
        return transfer{static_cast<std::size_t>(n), (msg.msg_flags & MSG_TRUNC) != 0, 0};
    }
}

int set_option(int fd, option which, std::uint32_t value) {
    option_place place{};
    if (!place_of(which, place))
        return ENOPROTOOPT;
    // The address goes through as an in_addr with its byte order unchanged; the other options are
    // passed as an int.
    if (which == option::multicast_interface) {
        in_addr a{};
        a.s_addr = value;
        return ::setsockopt(fd, place.level, place.name, &a, sizeof a) == 0 ? 0 : errno;
    }
    int v = static_cast<int>(value);
    return ::setsockopt(fd, place.level, place.name, &v, sizeof v) == 0 ? 0 : errno;
}

int get_option(int fd, option which, std::uint32_t& value) {
    option_place place{};
    if (!place_of(which, place))
        return ENOPROTOOPT;
    if (which == option::multicast_interface) {
        in_addr a{};
        socklen_t len = sizeof a;
        if (::getsockopt(fd, place.level, place.name, &a, &len) != 0)
            return errno;
        value = a.s_addr;
        return 0;
    }
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(fd, place.level, place.name, &v, &len) != 0)
        return errno;
    if (len == 1) // a byte-wide IP option
        v = static_cast<unsigned char>(v & 0xFF);
    value = static_cast<std::uint32_t>(v);
    return 0;
}

int set_timeout(int fd, bool receive, std::uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000 µs; taking the remainder first keeps tv_usec below one
    // million, as a valid timeval needs.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    int name = receive ? SO_RCVTIMEO : SO_SNDTIMEO;
    return ::setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : errno;
}

int change_membership(int fd, bool join, std::uint32_t group, std::uint32_t interface_address) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = group;
    // An interface address of 0 is INADDR_ANY, which leaves the choice of interface to the kernel.
    m.imr_interface.s_addr = interface_address;
    int name = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return ::setsockopt(fd, IPPROTO_IP, name, &m, sizeof m) == 0 ? 0 : errno;
}

int set_nonblocking(int fd, bool on) {
    // F_SETFL replaces the status flags as a whole, so the current ones are read first and only
    // O_NONBLOCK is changed. The second call is skipped when the mode is already right.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0)
        return errno;
    return 0;
}

int readable_bytes(int fd, std::uint32_t& out) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0)
        return errno;
    out = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    return 0;
}

int wait_ready(poll_entry* entries, std::size_t count, int timeout_ms, int& ready) {
    // poll ignores entries with a negative descriptor, so they come back with got 0. When the wait
    // fails, ready and every got keep their old values.
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = pollfd{entries[i].fd, to_poll_events(entries[i].wanted), 0};
    // The end time is fixed once, so that repeated signals cannot stretch the wait.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int wait = timeout_ms;
    for (;;) {
        int n = ::poll(fds.data(), fds.size(), wait);
        if (n >= 0) {
            ready = n;
            for (std::size_t i = 0; i < count; ++i)
                entries[i].got = from_poll_events(fds[i].revents);
            return 0;
        }
        if (errno != EINTR)
            return errno;
        if (timeout_ms >= 0) {
            // With a limit of 100 ms and a signal after 30.4 ms, 69.6 ms remain and are rounded up
            // to 70; rounding down could end the wait before its time. Past the deadline the wait
            // becomes 0, a last look without blocking.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
    }
}

// The constructor reports no error: a failed epoll_create1 leaves -1 in m_fd, which valid() shows.
readiness_set::readiness_set() : m_fd(::epoll_create1(EPOLL_CLOEXEC)) {}

namespace {

// The readiness bits go to epoll through the poll names: Linux gives both the same values.
static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLPRI == POLLPRI && EPOLLERR == POLLERR &&
              EPOLLHUP == POLLHUP && EPOLLRDHUP == POLLRDHUP);

// Neither EPOLLET nor EPOLLONESHOT is set, so a condition that persists is reported again by later
// waits until it is handled or the interest changes. Errors and hang-ups are reported even when
// wanted is 0. A modification replaces the key along with the bits.
int change_interest(int set, int op, int fd, short wanted, std::uint64_t key) {
    epoll_event event{};
    event.events = static_cast<std::uint32_t>(static_cast<unsigned short>(to_poll_events(wanted)));
    event.data.u64 = key;
    return ::epoll_ctl(set, op, fd, &event) == 0 ? 0 : errno;
}

} // namespace

// Fails with EEXIST when the descriptor is already in the set; modify and remove fail with ENOENT
// when it is not.
int readiness_set::add(int fd, short wanted, std::uint64_t key) {
    return change_interest(m_fd.get(), EPOLL_CTL_ADD, fd, wanted, key);
}

int readiness_set::modify(int fd, short wanted, std::uint64_t key) {
    return change_interest(m_fd.get(), EPOLL_CTL_MOD, fd, wanted, key);
}

int readiness_set::remove(int fd) {
    epoll_event unused{};
    return ::epoll_ctl(m_fd.get(), EPOLL_CTL_DEL, fd, &unused) == 0 ? 0 : errno;
}

int readiness_set::wait(ready* out, int capacity, int timeout_ms, int& count) {
    constexpr int most = 64;
    epoll_event events[most];
    // One call hands out at most 64 entries: with a capacity of 100 and 80 ready, 16 are left for
    // the next wait. The capacity must be at least 1, or epoll_wait fails with EINVAL.
    const int wanted = capacity < most ? capacity : most;
    for (;;) {
        int n = ::epoll_wait(m_fd.get(), events, wanted, timeout_ms);
        if (n >= 0) {
            count = n;
            for (int i = 0; i < n; ++i)
                out[i] = ready{events[i].data.u64, from_poll_events(static_cast<short>(events[i].events))};
            return 0;
        }
        // An interrupted wait is handed back as an empty one: the caller waits again.
        if (errno == EINTR) {
            count = 0;
            return 0;
        }
        return errno;
    }
}

// Non-blocking, so that drain returns at once when nothing has been signalled.
wake_fd::wake_fd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Signals add up in the eventfd's counter: three before a drain make it 3, which a poll sees as
// one readable descriptor.
void wake_fd::signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fd.get(), &one, sizeof one);
}

// One read takes the whole count and sets it back to 0, so a single drain clears every signal so
// far. Until then the descriptor stays readable and a poll on it keeps returning at once.
void wake_fd::drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(m_fd.get(), &value, sizeof value);
}

} // namespace krx::platform::posix
