// Writing to a descriptor as a Windows handle does: a pipe or socket whose reader is gone fails the write
// (errno EPIPE) and never ends the process with SIGPIPE.
#pragma once

#include <cstddef>

namespace krx::platform {

// Writes `size` bytes to `fd`, going on after partial writes and EINTR. Returns the count written; when
// it is short, errno says why (0 when a write wrote nothing).
std::size_t write_all(int fd, const void* data, std::size_t size);

} // namespace krx::platform
