// The Winsock calls over the socket table and the POSIX core.
#include "event_select.h"
#include "socket_table.h"

#include <win/winsock2.h>
#include <win/ws2tcpip.h>

#include <krx/platform/blocking.h>
#include <win/synch.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

namespace net = krx::platform::net;
namespace posix = krx::platform::posix;
using net::socket_ptr;

namespace {

// Sets the thread's last error and hands back the value an int-returning call reports, so a
// failure path is a single return statement. Zero is never passed here: callers branch on a
// nonzero code first.
int fail(int code) {
    WSASetLastError(code);
    return SOCKET_ERROR;
}

// The twin of fail for socket and accept, whose failure value is INVALID_SOCKET and not
// SOCKET_ERROR.
SOCKET fail_socket(int code) {
    WSASetLastError(code);
    return INVALID_SOCKET;
}

// For calls that do not begin with socket_for_call. It sets WSANOTINITIALISED itself, so a caller
// returns its failure value without calling fail.
bool library_started() {
    if (net::socket_table::instance().started())
        return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

// The endpoint of a caller's address; 0 or the Winsock code.
int read_endpoint(const sockaddr* name, int namelen, posix::endpoint& out) {
    // A longer name is accepted and its tail ignored; only the sockaddr_in at the front is read.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in)))
        return WSAEFAULT;
    // Copied out because the caller's buffer need not be aligned for a sockaddr_in.
    sockaddr_in sa;
    std::memcpy(&sa, name, sizeof sa);
    if (sa.sin_family != AF_INET)
        return WSAEAFNOSUPPORT;
    // Address and port stay in network byte order throughout; neither this function nor
    // write_endpoint swaps bytes.
    out = posix::endpoint{sa.sin_addr.s_addr, sa.sin_port};
    return 0;
}

// The reverse of read_endpoint. On success *namelen changes from the room the caller had to the
// bytes written; on WSAEFAULT neither output is touched.
int write_endpoint(const posix::endpoint& ep, sockaddr* name, int* namelen) {
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in)))
        return WSAEFAULT;
    // Value-initialised so that the padding at the end of the structure reaches the caller as
    // zeros.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = ep.port;
    sa.sin_addr.s_addr = ep.address;
    std::memcpy(name, &sa, sizeof sa);
    *namelen = sizeof sa;
    return 0;
}

// Around a call that may wait in the system: a thread-pool thread lets the pool start another thread
// meanwhile, and a closesocket from another thread knows to wake the call.
class blocking_call {
public:
    // The count goes up in the constructor, thus before the caller's first look at cancelled(). A
    // close that marks the entry after that look finds the call already counted. The region is
    // opened only when the call can wait, so a non-blocking call does not make the pool start a
    // thread for nothing.
    blocking_call(net::socket_entry& entry, bool may_block) : m_entry(entry) {
        m_entry.blocked.fetch_add(1);
        if (may_block)
            m_region.emplace();
    }
    ~blocking_call() { m_entry.blocked.fetch_sub(1); }
    blocking_call(const blocking_call&) = delete;
    blocking_call& operator=(const blocking_call&) = delete;

    // Tested twice by each user: before the system call, so as not to start on a closed socket,
    // and after it, because a wake-up by closesocket can look like an ordinary result. Either way
    // the caller answers WSAEINTR.
    bool cancelled() const { return m_entry.closed.load(); }

private:
    // A reference only: the socket_ptr held by the calling function must outlive this object.
    net::socket_entry& m_entry;
    std::optional<krx::platform::blocking_region> m_region;
};

// A copy of the entry's flags taken at one moment. Calls decide by the copy, so they need not hold
// the entry's lock while the system call waits.
struct mode {
    bool nonblocking;
    bool listening;
    bool send_shut;
};

// Takes entry.lock, so it must not be called with that lock already held.
mode mode_of(net::socket_entry& entry) {
    std::lock_guard guard(entry.lock);
    return mode{entry.nonblocking, entry.listening, entry.send_shut};
}

// A socket gets its local address from bind, or from the first send or connect.
bool is_bound(net::socket_entry& entry) {
    // Takes entry.lock as mode_of does. Only a positive answer is remembered: while the socket has
    // no port each call asks the system again, which is how a later bind, send or connect is
    // noticed without those functions having to set the flag.
    std::lock_guard guard(entry.lock);
    if (entry.bound)
        return true;
    posix::endpoint local;
    entry.bound = posix::local_endpoint(entry.descriptor(), local) == 0 && local.port != 0;
    return entry.bound;
}

// A timed-out wait reports EAGAIN as a non-blocking call does.
int would_block_code(bool nonblocking) {
    // Example: with SO_RCVTIMEO at 500 ms and nothing arriving, a blocking receive ends in EAGAIN
    // and gives WSAETIMEDOUT; the same errno on a non-blocking socket gives WSAEWOULDBLOCK.
    return nonblocking ? WSAEWOULDBLOCK : WSAETIMEDOUT;
}

// Shared body of send and sendto; a null target means the connected peer. Arguments are checked
// before the system is called, so a rejected call has sent nothing.
int send_to(SOCKET s, const char* buf, int len, int flags, const posix::endpoint* to) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    // Must come before the casts to size_t below, where -1 would turn into a huge length. A length
    // of zero is valid, even with a null buffer.
    if (len < 0)
        return fail(WSAEINVAL);
    if (!buf && len > 0)
        return fail(WSAEFAULT);
    if (flags & ~(MSG_OOB | MSG_DONTROUTE))
        return fail(WSAEOPNOTSUPP);
    // Done before the target check, so a stream is not refused for a zero address or port that it
    // would not use anyway.
    if (entry->stream)
        to = nullptr; // a stream has its peer
    if (to && (to->address == 0 || to->port == 0))
        return fail(WSAEADDRNOTAVAIL);
    // Taken before the call because the meaning of EAGAIN and EPIPE below depends on these flags.
    mode m = mode_of(*entry);
    posix::transfer result;
    {
        // The inner block ends the count and the blocking region as soon as the system call is
        // over, before the result is translated.
        blocking_call call(*entry, !m.nonblocking);
        if (call.cancelled())
            return fail(WSAEINTR);
        result = posix::send_bytes(entry->descriptor(), buf, static_cast<std::size_t>(len), flags, to);
        // A datagram socket reports an ICMP error of an earlier datagram on this send, which then sent
        // nothing; the report is not about this datagram, so it goes out again.
        if (!entry->stream && result.error == ECONNREFUSED)
            result = posix::send_bytes(entry->descriptor(), buf, static_cast<std::size_t>(len), flags, to);
        // A close during the call wins over whatever the send returned, even if bytes went out.
        if (call.cancelled())
            return fail(WSAEINTR);
    }
    if (result.error == EAGAIN || result.error == EWOULDBLOCK) {
        // The caller will now wait for room, so FD_WRITE has to be able to signal again. A
        // blocking socket that merely timed out needs no event.
        if (m.nonblocking)
            net::rearm(entry, FD_WRITE);
        return fail(would_block_code(m.nonblocking));
    }
    // EPIPE has two causes that Winsock keeps apart: this side shut down sending (WSAESHUTDOWN),
    // or the connection is gone (WSAECONNRESET). The flag set by shutdown decides.
    if (result.error == EPIPE)
        return fail(m.send_shut ? WSAESHUTDOWN : WSAECONNRESET);
    if (result.error)
        return fail(net::wsa_from_errno(result.error));
    return static_cast<int>(result.bytes);
}

// Shared body of recv and recvfrom. A return of 0 is a success: the peer's orderly end on a
// stream, an empty datagram on a datagram socket.
int receive_from(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    if (len < 0)
        return fail(WSAEINVAL);
    if (!buf && len > 0)
        return fail(WSAEFAULT);
    if (flags & ~(MSG_OOB | MSG_PEEK))
        return fail(WSAEOPNOTSUPP);
    // Checked before receiving, because a datagram taken from the queue could not be put back if
    // the sender's address then had nowhere to go. Streams skip the check since they never write
    // the address.
    if (from && !entry->stream && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in))))
        return fail(WSAEFAULT);
    mode m = mode_of(*entry);
    // A listening socket carries no data; connections come out of it through accept.
    if (m.listening)
        return fail(WSAENOTCONN);
    if (!entry->stream && !is_bound(*entry))
        return fail(WSAEINVAL); // it could never receive anything
    posix::transfer result;
    posix::endpoint sender;
    {
        blocking_call call(*entry, !m.nonblocking);
        if (call.cancelled())
            return fail(WSAEINTR);
        result =
            posix::receive_bytes(entry->descriptor(), buf, static_cast<std::size_t>(len), flags, &sender);
        if (call.cancelled())
            return fail(WSAEINTR);
    }
    // Runs ahead of the error checks, so that success, would-block and failure all let FD_READ
    // signal again for what arrives next. Only a cancelled call skips it.
    net::rearm(entry, FD_READ);
    if (result.error == EAGAIN || result.error == EWOULDBLOCK)
        return fail(would_block_code(m.nonblocking));
    // A port-unreachable report on a datagram socket is a reset, as the callers know it.
    if (result.error == ECONNREFUSED && !entry->stream)
        return fail(WSAECONNRESET);
    if (result.error)
        return fail(net::wsa_from_errno(result.error));
    // Comes before the truncation check on purpose: when a 100-byte datagram meets a 40-byte
    // buffer, the caller gets WSAEMSGSIZE but still learns who sent it. The result can be ignored,
    // as the pointers and size were checked at the top.
    if (from && !entry->stream)
        write_endpoint(sender, from, fromlen);
    if (result.truncated)
        return fail(WSAEMSGSIZE);
    return static_cast<int>(result.bytes);
}

// Option values are 4 bytes.
bool read_dword(const char* optval, int optlen, DWORD& value) {
    // A longer value is accepted and its first 4 bytes used; a shorter one, such as a 1-byte bool,
    // is refused.
    if (!optval || optlen < static_cast<int>(sizeof(DWORD)))
        return false;
    std::memcpy(&value, optval, sizeof value);
    return true;
}

// Covers only the options that pass straight through to the system, for both setsockopt and
// getsockopt. SO_REUSEADDR, the timeouts and SO_ERROR need state of the entry and are handled by
// the callers. On false, out is left unset and must not be used.
bool socket_level_option(int optname, posix::option& out) {
    switch (optname) {
    case SO_BROADCAST:
        out = posix::option::broadcast;
        return true;
    case SO_SNDBUF:
        out = posix::option::send_buffer;
        return true;
    case SO_RCVBUF:
        out = posix::option::receive_buffer;
        return true;
    default:
        return false;
    }
}

// The IPPROTO_IP counterpart, with the same contract. Joining and leaving groups is absent because
// those take an ip_mreq, not a 4-byte value.
bool ip_level_option(int optname, posix::option& out) {
    switch (optname) {
    case IP_TOS:
        out = posix::option::ip_tos;
        return true;
    case IP_TTL:
        out = posix::option::ip_ttl;
        return true;
    case IP_MULTICAST_IF:
        out = posix::option::multicast_interface;
        return true;
    case IP_MULTICAST_TTL:
        out = posix::option::multicast_ttl;
        return true;
    case IP_MULTICAST_LOOP:
        out = posix::option::multicast_loop;
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns the error code itself and does not go through fail, as Winsock defines for this one
// call. The table is started only on the success path, so a refused version needs no WSACleanup.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (!lpWSAData)
        return WSAEFAULT;
    // The low byte is the major version: 0x0101 is 1.1 and 0x0202 is 2.2.
    BYTE major = LOBYTE(wVersionRequested);
    BYTE minor = HIBYTE(wVersionRequested);
    std::memset(lpWSAData, 0, sizeof *lpWSAData);
    // Filled in before the version test, so that a caller refused for asking too little can still
    // read what is supported.
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    // Answers the lower of the request and 2.2: 1.1 stays 1.1, 2.0 stays 2.0, and 2.3 or 3.0
    // becomes 2.2.
    lpWSAData->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : wVersionRequested;
    std::strcpy(lpWSAData->szDescription, "Sockets over POSIX");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    net::socket_table::instance().start();
    return 0;
}

int WSACleanup() {
    // stop hands over the entries that are to be closed, and they are closed here after it has
    // returned, not from within the table.
    std::vector<socket_ptr> still_open;
    if (!net::socket_table::instance().stop(still_open))
        return fail(WSANOTINITIALISED);
    for (const socket_ptr& entry : still_open)
        net::close_entry(entry);
    return 0;
}

// Arguments are judged in the order family, type, protocol, and the first mismatch picks the code.
// A protocol of 0 means the usual one for the type.
SOCKET socket(int af, int type, int protocol) {
    if (!library_started())
        return INVALID_SOCKET;
    if (af != AF_INET)
        return fail_socket(WSAEAFNOSUPPORT);
    posix::socket_kind kind;
    if (type == SOCK_STREAM) {
        // A known protocol of the other type is WSAEPROTOTYPE; a protocol that fits neither type
        // is WSAEPROTONOSUPPORT.
        if (protocol == IPPROTO_UDP)
            return fail_socket(WSAEPROTOTYPE);
        if (protocol != 0 && protocol != IPPROTO_TCP)
            return fail_socket(WSAEPROTONOSUPPORT);
        kind = posix::socket_kind::stream;
    } else if (type == SOCK_DGRAM) {
        if (protocol == IPPROTO_TCP)
            return fail_socket(WSAEPROTOTYPE);
        if (protocol != 0 && protocol != IPPROTO_UDP)
            return fail_socket(WSAEPROTONOSUPPORT);
        kind = posix::socket_kind::datagram;
    } else {
        return fail_socket(WSAESOCKTNOSUPPORT);
    }
    // Owns the descriptor until it moves into the entry, so an early return does not leak it.
    posix::unique_fd fd;
    if (int err = posix::open_socket(kind, fd))
        return fail_socket(net::wsa_from_errno(err));
    if (kind == posix::socket_kind::stream) {
        // A listening port whose earlier connections linger in TIME_WAIT can be bound again at once, as
        // the callers expect of a restarted listener; a port that another socket listens on stays taken.
        posix::set_option(fd.get(), posix::option::reuse_address, 1);
    }
    // From here the entry owns the descriptor, and the table holds the entry under the handle that
    // insert returns.
    auto entry = std::make_shared<net::socket_entry>(std::move(fd), kind == posix::socket_kind::stream);
    return net::socket_table::instance().insert(std::move(entry));
}

// The handle leaves the table first, so of two threads closing the same handle one gets the entry
// and the other WSAENOTSOCK. Calls already running keep their own socket_ptr, so the entry
// outlives its handle until they are done.
int closesocket(SOCKET s) {
    if (!library_started())
        return SOCKET_ERROR;
    socket_ptr entry = net::socket_table::instance().remove(s);
    if (!entry)
        return fail(WSAENOTSOCK);
    net::close_entry(entry);
    return 0;
}

// Leaves entry->bound alone; is_bound finds the new address by asking the system when a datagram
// receive first needs to know.
int bind(SOCKET s, const sockaddr* name, int namelen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    posix::endpoint local;
    if (int code = read_endpoint(name, namelen, local))
        return fail(code);
    if (int err = posix::bind_socket(entry->descriptor(), local))
        return fail(net::wsa_from_errno(err));
    return 0;
}

// Three outcomes: connected at once, under way (non-blocking, WSAEWOULDBLOCK), or failed. An
// attempt under way is marked connecting, and select moves it on to connected or failed when the
// poll shows the result.
int connect(SOCKET s, const sockaddr* name, int namelen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    posix::endpoint remote;
    if (int code = read_endpoint(name, namelen, remote))
        return fail(code);
    // Some systems take address 0 to mean the local host; here it is refused, as Winsock does.
    if (remote.address == 0 || remote.port == 0)
        return fail(WSAEADDRNOTAVAIL);
    mode m = mode_of(*entry);
    if (m.listening)
        return fail(WSAEINVAL);
    int err = 0;
    {
        // Connecting a datagram socket only records the peer and does not wait, so just a blocking
        // stream opens a blocking region.
        blocking_call call(*entry, entry->stream && !m.nonblocking);
        if (call.cancelled())
            return fail(WSAEINTR);
        err = posix::connect_socket(entry->descriptor(), remote);
        if (call.cancelled())
            return fail(WSAEINTR);
    }
    if (err == EINPROGRESS && m.nonblocking) {
        {
            // The two fields change together under the lock. An error left from an earlier attempt
            // is cleared, or SO_ERROR would report it for this one.
            std::lock_guard guard(entry->lock);
            entry->connecting = true;
            entry->connect_error = 0;
        }
        // Both events are awaited: FD_CONNECT for the outcome, FD_WRITE because a connected socket
        // can send.
        net::rearm(entry, FD_CONNECT | FD_WRITE);
        return fail(WSAEWOULDBLOCK);
    }
    if (err == EINPROGRESS) // a blocking connect that SO_SNDTIMEO cut short
        return fail(WSAETIMEDOUT);
    if (err)
        return fail(net::wsa_from_errno(err));
    {
        // Reached by datagram sockets too, for which connected means that a default peer is set.
        std::lock_guard guard(entry->lock);
        entry->connected = true;
        entry->connecting = false;
    }
    net::rearm(entry, FD_WRITE);
    return 0;
}

int listen(SOCKET s, int backlog) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!entry->stream)
        return fail(WSAEOPNOTSUPP);
    // POSIX listen would give an unbound socket a port of the system's choosing; Winsock requires
    // a bind first, hence the look at the local port.
    posix::endpoint local;
    if (int err = posix::local_endpoint(entry->descriptor(), local))
        return fail(net::wsa_from_errno(err));
    if (local.port == 0) // not bound
        return fail(WSAEINVAL);
    // A negative backlog is raised to 0, so -5 behaves as 0.
    if (int err = posix::listen_socket(entry->descriptor(), std::max(backlog, 0)))
        return fail(net::wsa_from_errno(err));
    {
        // Set only after the system agreed. From now on connect and recv refuse the socket, accept
        // allows it, and select treats it as never writable.
        std::lock_guard guard(entry->lock);
        entry->listening = true;
    }
    net::rearm(entry, FD_ACCEPT);
    return 0;
}

// Takes one waiting connection and gives it an entry of its own, which starts with the listener's
// blocking mode and event selection.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return INVALID_SOCKET;
    // Checked before accepting, since a connection already taken from the queue would be lost if
    // its address could not be delivered.
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in))))
        return fail_socket(WSAEFAULT);
    mode m = mode_of(*entry);
    if (!m.listening)
        return fail_socket(WSAEINVAL);
    posix::unique_fd fd;
    posix::endpoint peer;
    int err = 0;
    {
        blocking_call call(*entry, !m.nonblocking);
        if (call.cancelled())
            return fail_socket(WSAEINTR);
        err = posix::accept_socket(entry->descriptor(), fd, &peer);
        if (call.cancelled())
            return fail_socket(WSAEINTR);
    }
    // Done for every outcome but a cancelled one, so FD_ACCEPT can signal again for further
    // connections in the queue.
    net::rearm(entry, FD_ACCEPT);
    if (err == EAGAIN || err == EWOULDBLOCK)
        return fail_socket(would_block_code(m.nonblocking));
    if (err)
        return fail_socket(net::wsa_from_errno(err));
    // Winsock gives an accepted socket the listener's mode, whereas Linux does not carry
    // O_NONBLOCK over. If setting it fails, fd closes the new connection on return.
    if (m.nonblocking) {
        if (int e = posix::set_nonblocking(fd.get(), true))
            return fail_socket(net::wsa_from_errno(e));
    }
    // The fields are written without the lock because no handle leads to this entry until insert.
    // They are set before inherit_selection so that it sees a connected socket in its final mode.
    auto accepted = std::make_shared<net::socket_entry>(std::move(fd), true);
    accepted->connected = true;
    accepted->nonblocking = m.nonblocking;
    net::inherit_selection(entry, accepted);
    if (addr)
        write_endpoint(peer, addr, addrlen);
    return net::socket_table::instance().insert(std::move(accepted));
}

// The how value is translated first, so an unknown one fails with WSAEINVAL before anything is
// shut.
int shutdown(SOCKET s, int how) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    posix::shutdown_how h;
    switch (how) {
    case SD_RECEIVE:
        h = posix::shutdown_how::receive;
        break;
    case SD_SEND:
        h = posix::shutdown_how::send;
        break;
    case SD_BOTH:
        h = posix::shutdown_how::both;
        break;
    default:
        return fail(WSAEINVAL);
    }
    if (int err = posix::shutdown_socket(entry->descriptor(), h))
        return fail(net::wsa_from_errno(err));
    // Remembered for send_to, which reads it to tell its own shutdown from a lost connection.
    // SD_RECEIVE leaves sending open, so it does not count.
    if (how != SD_RECEIVE) {
        std::lock_guard guard(entry->lock);
        entry->send_shut = true;
    }
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    posix::endpoint local;
    if (int err = posix::local_endpoint(entry->descriptor(), local))
        return fail(net::wsa_from_errno(err));
    if (local.port == 0 && local.address == 0) // not bound
        return fail(WSAEINVAL);
    if (int code = write_endpoint(local, name, namelen))
        return fail(code);
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    posix::endpoint peer;
    if (int err = posix::peer_endpoint(entry->descriptor(), peer))
        return fail(net::wsa_from_errno(err));
    // The caller's buffer is judged last, so an unconnected socket reports the system's error even
    // when name is null.
    if (int code = write_endpoint(peer, name, namelen))
        return fail(code);
    return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
    return send_to(s, buf, len, flags, nullptr);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    // Tested here as well as in send_to, so that without WSAStartup the error is WSANOTINITIALISED
    // and not a complaint about the address.
    if (!library_started())
        return SOCKET_ERROR;
    if (!to)
        return send_to(s, buf, len, flags, nullptr);
    posix::endpoint target;
    if (int code = read_endpoint(to, tolen, target))
        return fail(code);
    return send_to(s, buf, len, flags, &target);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    return receive_from(s, buf, len, flags, nullptr, nullptr);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    return receive_from(s, buf, len, flags, from, fromlen);
}

// Options that need their own handling return from inside their branch. The rest only fill in
// which and value, and meet at the single set_option call at the end.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    int fd = entry->descriptor();
    posix::option which;
    DWORD value = 0;
    if (level == SOL_SOCKET) {
        if (!read_dword(optval, optlen, value))
            return fail(WSAEFAULT);
        if (optname == SO_REUSEADDR) {
            // Streams always reuse (see socket); a datagram socket shares its port only when asked.
            if (!entry->stream) {
                if (int err = posix::set_option(fd, posix::option::reuse_address, value != 0))
                    return fail(net::wsa_from_errno(err));
            }
            // The caller's wish is remembered even for streams, where the descriptor is not
            // changed; getsockopt answers from this field.
            std::lock_guard guard(entry->lock);
            entry->reuse_address = value != 0;
            return 0;
        }
        // The value is in milliseconds. It is stored only after the system accepted it, so that
        // getsockopt returns the exact number and not one the system has rounded.
        if (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO) {
            bool receive = optname == SO_RCVTIMEO;
            if (int err = posix::set_timeout(fd, receive, value))
                return fail(net::wsa_from_errno(err));
            std::lock_guard guard(entry->lock);
            (receive ? entry->receive_timeout : entry->send_timeout) = value;
            return 0;
        }
        if (!socket_level_option(optname, which))
            return fail(WSAENOPROTOOPT);
    } else if (level == IPPROTO_IP) {
        // Taken ahead of the general path because the value is a pair of addresses, group and
        // interface, both passed on in network byte order.
        if (optname == IP_ADD_MEMBERSHIP || optname == IP_DROP_MEMBERSHIP) {
            if (!optval || optlen < static_cast<int>(sizeof(ip_mreq)))
                return fail(WSAEFAULT);
            if (entry->stream)
                return fail(WSAEINVAL);
            ip_mreq m;
            std::memcpy(&m, optval, sizeof m);
            if (int err = posix::change_membership(fd, optname == IP_ADD_MEMBERSHIP, m.imr_multiaddr.s_addr,
                                                   m.imr_interface.s_addr))
                return fail(net::wsa_from_errno(err));
            return 0;
        }
        // The name is judged before the value, so an unknown option is WSAENOPROTOOPT even with a
        // null optval.
        if (!ip_level_option(optname, which))
            return fail(WSAENOPROTOOPT);
        if (!read_dword(optval, optlen, value))
            return fail(WSAEFAULT);
    } else if (level == IPPROTO_TCP) {
        if (optname != TCP_NODELAY || !entry->stream)
            return fail(WSAENOPROTOOPT);
        if (!read_dword(optval, optlen, value))
            return fail(WSAEFAULT);
        which = posix::option::tcp_no_delay;
        // Any nonzero value means on, so 5 is passed to the system as 1.
        value = value != 0;
    } else {
        return fail(WSAEINVAL);
    }
    if (int err = posix::set_option(fd, which, value))
        return fail(err == ENOPROTOOPT ? WSAENOPROTOOPT : net::wsa_from_errno(err));
    return 0;
}

// Every option is answered as a 4-byte value, so one size check covers all branches and one copy
// at the end serves them all.
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < static_cast<int>(sizeof(DWORD)))
        return fail(WSAEFAULT);
    int fd = entry->descriptor();
    std::uint32_t value = 0;
    posix::option which;
    if (level == SOL_SOCKET) {
        switch (optname) {
        // The remembered setting, not the system's: a stream that never set the option reads 0
        // although socket turned address reuse on for it.
        case SO_REUSEADDR: {
            std::lock_guard guard(entry->lock);
            value = entry->reuse_address;
            break;
        }
        case SO_RCVTIMEO:
        case SO_SNDTIMEO: {
            std::lock_guard guard(entry->lock);
            value = optname == SO_RCVTIMEO ? entry->receive_timeout : entry->send_timeout;
            break;
        }
        // Reading the error consumes it. The stored connect error comes first and is cleared under
        // the lock; only if there was none is the system's pending error fetched, which the system
        // also clears. A second read thus normally gives 0.
        case SO_ERROR: {
            int err = 0;
            {
                std::lock_guard guard(entry->lock);
                err = entry->connect_error;
                entry->connect_error = 0;
            }
            if (err == 0) {
                std::uint32_t pending = 0;
                if (int e = posix::get_option(fd, posix::option::pending_error, pending))
                    return fail(net::wsa_from_errno(e));
                err = static_cast<int>(pending);
            }
            // The same translation as in receive_from, so a port-unreachable report has one code
            // whichever way the caller learns of it.
            if (err == ECONNREFUSED && !entry->stream)
                value = WSAECONNRESET;
            else
                value = err == 0 ? 0 : static_cast<std::uint32_t>(net::wsa_from_errno(err));
            break;
        }
        default:
            if (!socket_level_option(optname, which))
                return fail(WSAENOPROTOOPT);
            if (int err = posix::get_option(fd, which, value))
                return fail(net::wsa_from_errno(err));
            // The system reports buffer sizes doubled for its bookkeeping; callers read what they set.
            if (which == posix::option::send_buffer || which == posix::option::receive_buffer)
                value /= 2;
            break;
        }
    } else if (level == IPPROTO_IP) {
        if (!ip_level_option(optname, which))
            return fail(WSAENOPROTOOPT);
        if (int err = posix::get_option(fd, which, value))
            return fail(net::wsa_from_errno(err));
    } else if (level == IPPROTO_TCP) {
        if (optname != TCP_NODELAY || !entry->stream)
            return fail(WSAENOPROTOOPT);
        if (int err = posix::get_option(fd, posix::option::tcp_no_delay, value))
            return fail(net::wsa_from_errno(err));
        // The system may report on as any nonzero number; callers get 0 or 1.
        value = value != 0;
    } else {
        return fail(WSAEINVAL);
    }
    // Only 4 bytes are written, even into a larger buffer, and *optlen tells the caller so.
    DWORD out = value;
    std::memcpy(optval, &out, sizeof out);
    *optlen = sizeof out;
    return 0;
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!argp)
        return fail(WSAEFAULT);
    if (cmd == FIONBIO) {
        bool on = *argp != 0;
        // Held across both the system call and the field, so mode_of cannot read a mode that the
        // descriptor does not have yet.
        std::lock_guard guard(entry->lock);
        // A socket with an event selection has to stay non-blocking; the caller must first clear
        // the selection with an event mask of 0. Turning non-blocking on is allowed at any time.
        if (!on && entry->selection.mask != 0)
            return fail(WSAEINVAL);
        if (int err = posix::set_nonblocking(entry->descriptor(), on))
            return fail(net::wsa_from_errno(err));
        entry->nonblocking = on;
        return 0;
    }
    if (cmd == FIONREAD) {
        std::uint32_t n = 0;
        // A listening socket has no bytes to read, so the answer is 0 without asking the system.
        if (mode_of(*entry).listening) {
            *argp = 0;
            return 0;
        }
        if (int err = posix::readable_bytes(entry->descriptor(), n))
            return fail(net::wsa_from_errno(err));
        *argp = n;
        return 0;
    }
    return fail(WSAEINVAL);
}

// Built on poll: the three sets are merged into one entry per socket, polled until something asked
// for is ready or time runs out, then cut down in place to the ready handles. The sets are changed
// only on a normal return; after an error they are as the caller passed them.
int select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
    if (!library_started())
        return SOCKET_ERROR;
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    UINT total = 0;
    for (fd_set* set : sets) {
        if (set && set->fd_count > FD_SETSIZE)
            return fail(WSAEINVAL);
        total += set ? set->fd_count : 0;
    }
    // With no socket at all Winsock fails, where the POSIX select would simply sleep for the
    // timeout.
    if (total == 0)
        return fail(WSAEINVAL);
    // -1 stands for no limit. Every later use of the deadline first tests timeout_ms >= 0, so its
    // value does not matter in that case.
    long long timeout_ms = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return fail(WSAEINVAL);
        // Microseconds are rounded up, so a short wait does not become none: 1 s and 1 us give
        // 1001 ms, while 0 and 0 give 0, a single poll without waiting.
        timeout_ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    }
    // Fixed once, so that polling again after a wake-up of no interest does not lengthen the total
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0LL));

    // One poll entry per socket, whatever sets it is in.
    struct watched {
        // The socket_ptr keeps the entry alive through the whole call, even if another thread
        // closes the handle meanwhile.
        SOCKET s;
        socket_ptr entry;
        short wanted = 0;
        bool quiet = false; // woke a poll without being ready for what was asked: not polled again
        bool stream = false, listening = false, connecting = false, connected = false;
    };
    std::vector<watched> sockets;
    // Gives sockets.size() for a handle not yet listed. After the merge below, each handle in the
    // sets is listed, so the later lookups need no such test.
    auto find = [&sockets](SOCKET s) {
        return static_cast<std::size_t>(
            std::find_if(sockets.begin(), sockets.end(), [s](const watched& w) { return w.s == s; }) -
            sockets.begin());
    };
    const short wanted_by_set[3] = {posix::ready_in, posix::ready_out, posix::ready_priority};
    for (int k = 0; k < 3; ++k) {
        for (UINT i = 0; sets[k] && i < sets[k]->fd_count; ++i) {
            SOCKET s = sets[k]->fd_array[i];
            std::size_t index = find(s);
            if (index == sockets.size()) {
                // One unknown handle fails the whole call.
                socket_ptr entry = net::socket_table::instance().find(s);
                if (!entry)
                    return fail(WSAENOTSOCK);
                sockets.push_back(watched{s, std::move(entry)});
            }
            sockets[index].wanted |= wanted_by_set[k];
        }
    }

    // Poll reports these two whether or not they were asked for, which is why ready_for and the
    // quiet flag have to deal with them.
    const short ended = posix::ready_error | posix::ready_hangup;
    std::vector<posix::poll_entry> polls(sockets.size());
    // Whether socket i belongs in set k of the result: 0 read, 1 write, 2 except. It goes by the
    // flags copied before the poll, not the live entry, whose connecting flag may have been
    // cleared since; a connect that just finished is therefore still judged as a connect.
    auto ready_for = [&](std::size_t i, int k) -> bool {
        const watched& w = sockets[i];
        short got = polls[i].got;
        switch (k) {
        case 0:
            // A failed connect is reported in the except set, so an error or hang-up does not make
            // it readable. On other sockets it does, because a receive would return at once.
            if (w.connecting)
                return (got & posix::ready_in) != 0;
            return (got & (posix::ready_in | ended)) != 0;
        case 1:
            if (w.listening)
                return false;
            // Poll can mark a failed connect writable as well, so only writable without an error
            // means success.
            if (w.connecting)
                return (got & posix::ready_out) && !(got & ended);
            return (got & posix::ready_out) != 0;
        default:
            if (w.connecting && (got & ended))
                return true; // the connect failed; SO_ERROR tells why
            return (got & posix::ready_priority) != 0;
        }
    };

    for (;;) {
        // The flags are copied afresh each round, since another thread may connect or listen while
        // this one waits. Rebuilding the poll entry also clears the previous round's result.
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            watched& w = sockets[i];
            {
                std::lock_guard guard(w.entry->lock);
                w.stream = w.entry->stream;
                w.listening = w.entry->listening;
                w.connecting = w.entry->connecting;
                w.connected = w.entry->connected;
            }
            // A stream that is neither listening nor connected (nor on the way) is ready for nothing,
            // whatever the system says of it.
            bool idle_stream = w.stream && !w.listening && !w.connecting && !w.connected;
            // A descriptor of -1 takes the socket out of the poll but keeps its index, so polls
            // and sockets stay parallel.
            polls[i] = posix::poll_entry{(w.quiet || idle_stream) ? -1 : w.entry->descriptor(), w.wanted, 0};
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            // Rounded up, or with 0.4 ms left the wait would be 0 and the loop would spin until
            // the deadline. The clamp gives 0 once the deadline has passed and keeps a very long
            // timeout within an int.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        int ready = 0;
        {
            // Opened only if the poll can wait; the limitless -1 counts as waiting.
            std::optional<krx::platform::blocking_region> region;
            if (wait != 0)
                region.emplace();
            if (int err = posix::wait_ready(polls.data(), polls.size(), wait, ready))
                return fail(net::wsa_from_errno(err));
        }

        // What the poll learnt of a connect under way.
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!sockets[i].connecting || !(polls[i].got & (posix::ready_out | ended)))
                continue;
            {
                std::lock_guard guard(sockets[i].entry->lock);
                // Looked at again under the lock, as another thread may have settled this connect
                // since the flags were copied; its result then stands.
                if (!sockets[i].entry->connecting)
                    continue;
                sockets[i].entry->connecting = false;
                sockets[i].entry->connected = !(polls[i].got & ended);
            }
            net::rearm(sockets[i].entry, 0);
        }

        // Counts places in sets, not sockets: one that is both readable and writable adds 2, the
        // number Winsock callers expect.
        int count = 0;
        std::vector<bool> counted(sockets.size(), false);
        for (int k = 0; k < 3; ++k)
            for (UINT i = 0; sets[k] && i < sets[k]->fd_count; ++i) {
                std::size_t index = find(sets[k]->fd_array[i]);
                if (ready_for(index, k)) {
                    ++count;
                    counted[index] = true;
                }
            }
        bool expired = timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline;
        // Stop if something asked for is ready, the poll ran out of time, or the deadline passed
        // during a wake-up of no interest. In the last two cases the sets come back empty and the
        // result is 0.
        if (count > 0 || ready == 0 || expired) {
            for (int k = 0; k < 3; ++k) {
                if (!sets[k])
                    continue;
                // Ready handles move to the front of the same array. kept never passes i, so no
                // unread handle is overwritten: with {5, 9, 12} and 9 not ready, the array starts
                // 5, 12 and the count is 2.
                UINT kept = 0;
                for (UINT i = 0; i < sets[k]->fd_count; ++i) {
                    SOCKET s = sets[k]->fd_array[i];
                    if (ready_for(find(s), k))
                        sets[k]->fd_array[kept++] = s;
                }
                sets[k]->fd_count = kept;
            }
            return count;
        }
        // The poll woke for something nobody asked about, such as a hang-up on a connected socket
        // that is only in the except set. That condition persists, so polling it again would
        // return at once and spin; the socket is left out for the rest of this call.
        for (std::size_t i = 0; i < sockets.size(); ++i)
            if (polls[i].got && !counted[i])
                sockets[i].quiet = true;
    }
}

int WSAEventSelect(SOCKET s, WSAEVENT hEventObject, LONG lNetworkEvents) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    // select_events returns the Winsock code without this function assuming it has set the last
    // error; fail does that.
    if (int code = net::select_events(entry, hEventObject, lNetworkEvents))
        return fail(code);
    return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject, LPWSANETWORKEVENTS lpNetworkEvents) {
    socket_ptr entry = net::socket_for_call(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!lpNetworkEvents)
        return fail(WSAEFAULT);
    net::take_events(entry, hEventObject, *lpNetworkEvents);
    return 0;
}

WSAEVENT WSACreateEvent() {
    // Manual-reset and initially unset: the event stays signalled after a wait until it is reset,
    // so several waiters can see it.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

BOOL WSACloseEvent(WSAEVENT hEvent) {
    return CloseHandle(hEvent);
}

BOOL WSASetEvent(WSAEVENT hEvent) {
    return SetEvent(hEvent);
}

BOOL WSAResetEvent(WSAEVENT hEvent) {
    return ResetEvent(hEvent);
}

DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable) {
    // Checked here so that the caller gets the Winsock failure value and code. Other arguments go
    // to the system wait unchanged, and so does its result on the way back.
    if (cEvents == 0 || cEvents > WSA_MAXIMUM_WAIT_EVENTS || !lphEvents) {
        WSASetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    return WaitForMultipleObjectsEx(cEvents, lphEvents, fWaitAll, dwTimeout, fAlertable);
}
