// The Unix socket stream.
#include "stream.h"

#include <krx/platform/blocking.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace krx::remoting {

// Sends and receives on a socket it owns: a write loops until every part is out or the socket
// fails, a read returns once some bytes have come.
unix_stream::~unix_stream() {
    ::close(m_fd);
}

bool unix_stream::write(iovec* parts, int count, const std::function<void()>& before_wait) {
    int index = 0;
    // Without waiting first while someone is to hear of a wait.
    bool waits = !before_wait;
    while (index < count) {
        msghdr message{};
        message.msg_iov = parts + index;
        message.msg_iovlen = static_cast<std::size_t>(count - index);
        // With MSG_NOSIGNAL a vanished peer gives an error, not a SIGPIPE.
        ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | (waits ? 0 : MSG_DONTWAIT));
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // The send buffer is full: before_wait runs once, then later sends may block.
            if (!waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                before_wait();
                waits = true;
                continue;
            }
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        // Parts of 10 and 20 bytes, 15 sent: the first is passed, the second resumes 5 bytes in.
        while (index < count && left >= parts[index].iov_len) {
            left -= parts[index].iov_len;
            ++index;
        }
        if (index < count) {
            parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + left;
            parts[index].iov_len -= left;
        }
    }
    return true;
}

std::size_t unix_stream::read_some(void* data, std::size_t size) {
    for (;;) {
        ssize_t got = ::recv(m_fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // End of stream and errors both give 0.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

// Wakes a blocked recv; the descriptor stays open until destruction.
void unix_stream::shut_down() {
    ::shutdown(m_fd, SHUT_RDWR);
}

} // namespace krx::remoting
