// What the in-band module keeps once per process beside its manager: how often a switch is tried before it
// reports a communications failure, the address its switch-request listener binds, and the count of
// switches running, which Stop waits to fall to zero.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace onchannel {

// The count a fresh module starts with and a key without "MaxRetryCount" gives.
inline constexpr std::uint32_t default_max_retry_count = 3;

std::uint32_t max_retry_count() noexcept;
void set_max_retry_count(std::uint32_t count) noexcept;

// The address (host order) Start's switch-request listener binds with the in-band port: 127.0.0.1, which
// the relay in the same server sends to. Tests give one of their own, so that no other process holds it.
std::uint32_t request_listener_address() noexcept;
void set_request_listener_address(std::uint32_t address) noexcept;

// Switches under way. A switch enters before its first phase and leaves when it ends; wait_idle returns
// once none is running.
class switches_in_progress {
public:
    static void enter() noexcept;
    static void leave() noexcept;
    static void wait_idle() noexcept;
    static std::int32_t count() noexcept;
};

// Holds one switch as running for its scope.
class running_switch {
public:
    running_switch() noexcept { switches_in_progress::enter(); }
    ~running_switch() { switches_in_progress::leave(); }
    running_switch(const running_switch&) = delete;
    running_switch& operator=(const running_switch&) = delete;
};

} // namespace onchannel
