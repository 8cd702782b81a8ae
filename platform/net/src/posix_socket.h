// The system side of the sockets: thin wrappers over the POSIX calls in plain values, so that the units
// that speak Winsock never include a system socket header. Results are 0 or an errno value; calls retry
// on EINTR themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krx::platform::posix {

// An IPv4 address and port, both in network byte order.
struct endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Owns one descriptor and closes it.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

enum class socket_kind { stream, datagram };

// A new IPv4 socket, close-on-exec, in blocking mode.
int open_socket(socket_kind kind, unique_fd& out);
int bind_socket(int fd, const endpoint& local);
// EINPROGRESS while a non-blocking connect goes on.
int connect_socket(int fd, const endpoint& remote);
int listen_socket(int fd, int backlog);
// EAGAIN when nothing waits on a non-blocking socket.
int accept_socket(int fd, unique_fd& out, endpoint* peer);
enum class shutdown_how { receive, send, both };
int shutdown_socket(int fd, shutdown_how how);
int local_endpoint(int fd, endpoint& out);
int peer_endpoint(int fd, endpoint& out);

inline constexpr int flag_oob = 0x1;
inline constexpr int flag_peek = 0x2;
inline constexpr int flag_dont_route = 0x4;

struct transfer {
    std::size_t bytes = 0;
    bool truncated = false; // the datagram was longer than the buffer; its rest is gone
    int error = 0;
};

// Sends never raise SIGPIPE. A null destination sends to the connected peer.
transfer send_bytes(int fd, const void* data, std::size_t length, int flags, const endpoint* to);
// Receives one datagram, or stream bytes; from is filled when not null.
transfer receive_bytes(int fd, void* data, std::size_t length, int flags, endpoint* from);

enum class option {
    reuse_address,
    broadcast,
    send_buffer,
    receive_buffer,
    pending_error, // read only; reading clears it
    ip_tos,
    ip_ttl,
    multicast_ttl,
    multicast_loop,
    multicast_interface, // an IPv4 address in network order
    tcp_no_delay,
};
int set_option(int fd, option which, std::uint32_t value);
int get_option(int fd, option which, std::uint32_t& value);
// Milliseconds, 0 for no limit.
int set_timeout(int fd, bool receive, std::uint32_t milliseconds);
int change_membership(int fd, bool join, std::uint32_t group, std::uint32_t interface_address);
int set_nonblocking(int fd, bool on);
int readable_bytes(int fd, std::uint32_t& out);

// Readiness bits of wait_ready.
inline constexpr short ready_in = 0x01;
inline constexpr short ready_out = 0x02;
inline constexpr short ready_priority = 0x04;
inline constexpr short ready_error = 0x08;
inline constexpr short ready_hangup = 0x10;
inline constexpr short ready_read_hangup = 0x20;

struct poll_entry {
    int fd = -1;
    short wanted = 0; // ready_in, ready_out, ready_priority, ready_read_hangup
    short got = 0;    // may also hold ready_error and ready_hangup
};

// Waits until one entry is ready or the time (milliseconds, -1 without limit) passes; ready is the number
// of entries with something in got.
int wait_ready(poll_entry* entries, std::size_t count, int timeout_ms, int& ready);

// A descriptor that a poll can watch to be woken from another thread.
class wake_fd {
public:
    wake_fd();
    bool valid() const { return m_fd.get() >= 0; }
    int fd() const { return m_fd.get(); }
    void signal();
    void drain();

private:
    unique_fd m_fd;
};

// An epoll set: descriptors with the readiness bits wanted (ready_*) and a key each; a wait hands out the
// keys of those ready. Holds no reference to the descriptors' files: a descriptor closed while in the set
// is released at once and leaves it.
class readiness_set {
public:
    readiness_set();
    bool valid() const { return m_fd.get() >= 0; }
    // 0 or the errno.
    int add(int fd, short wanted, std::uint64_t key);
    int modify(int fd, short wanted, std::uint64_t key);
    int remove(int fd);

    struct ready {
        std::uint64_t key = 0;
        short got = 0; // as poll_entry::got
    };
    // Waits (milliseconds, -1 without limit) and fills up to capacity entries; count is how many.
    int wait(ready* out, int capacity, int timeout_ms, int& count);

private:
    unique_fd m_fd;
};

int host_name(std::string& out);

struct interface_info {
    std::string name;
    unsigned index = 0;
    bool ethernet = false;
    std::vector<std::uint8_t> hardware_address;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> addresses; // address and mask, network order
};

// The interfaces that are up, without loopback ones, in index order.
int list_interfaces(std::vector<interface_info>& out);

} // namespace krx::platform::posix
