/*
 * Process-wide state of the module: two atomic settings, and a count of the switches under way
 * that on_stop waits on. Each enter must be paired with one leave, or wait_idle never returns.
 */
#include "module_state.h"

#include <win/winsock2.h>

#include <atomic>

namespace onchannel {

namespace {

std::atomic<std::uint32_t> g_max_retry_count{default_max_retry_count};
std::atomic<std::uint32_t> g_request_listener_address{INADDR_LOOPBACK};

std::mutex g_switch_mutex;
std::condition_variable g_switches_idle;
std::int32_t g_switches = 0;

} // namespace

std::uint32_t max_retry_count() noexcept {
    return g_max_retry_count.load();
}

void set_max_retry_count(std::uint32_t count) noexcept {
    g_max_retry_count.store(count);
}

std::uint32_t request_listener_address() noexcept {
    return g_request_listener_address.load();
}

void set_request_listener_address(std::uint32_t address) noexcept {
    g_request_listener_address.store(address);
}

void switches_in_progress::enter() noexcept {
    std::lock_guard lock(g_switch_mutex);
    ++g_switches;
}

void switches_in_progress::leave() noexcept {
    std::lock_guard lock(g_switch_mutex);
    if (--g_switches <= 0)
        g_switches_idle.notify_all();
}

void switches_in_progress::wait_idle() noexcept {
    // Returns at a moment when no switch is running but does not keep new ones out, so the caller
    // must first stop whatever starts them.
    std::unique_lock lock(g_switch_mutex);
    g_switches_idle.wait(lock, [] { return g_switches <= 0; });
}

std::int32_t switches_in_progress::count() noexcept {
    std::lock_guard lock(g_switch_mutex);
    return g_switches;
}

} // namespace onchannel
