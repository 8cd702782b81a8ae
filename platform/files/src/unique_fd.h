// Owns one Linux file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace krx::platform {

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return m_fd; }
    // Descriptor 0 is valid, so the test is for a negative number, and the -1 of a failed open
    // counts as empty.
    explicit operator bool() const { return m_fd >= 0; }
    // Closes the old descriptor before storing the new one, so `fd` must not be the descriptor
    // already held.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace krx::platform
