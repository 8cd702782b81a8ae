// The byte streams a connection's frames travel over: a Unix socket of this machine, or TLS over TCP.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <functional>

namespace krx::remoting {

class byte_stream {
public:
    virtual ~byte_stream() = default;
    // Writes all of the parts, or fails; callers serialise their writes. before_wait, when set, runs once
    // before the write first waits for room in the socket.
    virtual bool write(iovec* parts, int count, const std::function<void()>& before_wait) = 0;
    // Reads at least one byte and at most size; 0 at the end of the stream or on a failure.
    virtual std::size_t read_some(void* data, std::size_t size) = 0;
    // Ends the stream both ways; a reader or writer waiting on it returns.
    virtual void shut_down() = 0;
    // The socket under the stream, to wait for input on.
    virtual int fd() const = 0;
    // Whether input was received that a read takes without waiting for the socket.
    virtual bool has_buffered() = 0;
};

// A connected Unix stream socket; the stream owns the descriptor.
class unix_stream final : public byte_stream {
public:
    explicit unix_stream(int fd) : m_fd(fd) {}
    ~unix_stream() override;
    unix_stream(const unix_stream&) = delete;
    unix_stream& operator=(const unix_stream&) = delete;

    bool write(iovec* parts, int count, const std::function<void()>& before_wait) override;
    std::size_t read_some(void* data, std::size_t size) override;
    void shut_down() override;
    int fd() const override { return m_fd; }
    bool has_buffered() override { return false; }

private:
    int m_fd;
};

} // namespace krx::remoting
