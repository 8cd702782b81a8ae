// Watches the connections that nobody reads: when input arrives on one, its reading goes to the pool.
#pragma once

#include <cstdint>
#include <memory>

namespace krx::remoting {

class connection;

namespace input_poller {

// Watches c's socket fd, disarmed, and keeps c alive until unwatch; its id, or 0 when it cannot be watched.
std::uint64_t watch(const std::shared_ptr<connection>& c, int fd);
// The next input on fd (or its end) calls c->input_arrived() once; false when that cannot be set up.
bool arm(int fd, std::uint64_t id);
// No more calls until armed again.
bool disarm(int fd, std::uint64_t id);
void unwatch(int fd, std::uint64_t id);

} // namespace input_poller

} // namespace krx::remoting
