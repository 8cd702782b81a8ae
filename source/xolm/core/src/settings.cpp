#include <xolm/core/manager.h>
#include <xolm/core/settings.h>

#include <atomic>
#include <cmath>

namespace tarnwick::settings {

namespace {

constexpr std::uint32_t dotted(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

std::atomic<std::uint32_t> g_modem_failure_threshold{3};
std::atomic<std::uint32_t> g_tx_flowcast_datarate{512};
std::atomic<std::uint32_t> g_rx_flowcast_datarate{32};
std::atomic<std::uint32_t> g_disconnect_timeout{120000};
std::atomic<std::uint32_t> g_retry_timeout{3000};
std::atomic<std::int32_t> g_retry_count{3};
std::atomic<std::uint32_t> g_guardband{35};
std::atomic<std::uint8_t> g_mcm_tos_value{0};
std::atomic<std::uint16_t> g_base_port{0xC000};
std::atomic<std::uint32_t> g_local_address{0};
std::atomic<std::uint32_t> g_tx_multicast_address{dotted(239, 4, 5, 6)};
std::atomic<std::uint32_t> g_rx_multicast_address{dotted(239, 1, 2, 3)};
std::atomic<std::uint32_t> g_krx_announcement_period{15000};
std::atomic<bool> g_legacy_broadcast_multicommand_mode{true};

template <class T>
T get(const std::atomic<T>& setting) noexcept {
    return setting.load(std::memory_order_relaxed);
}

template <class T>
void put(std::atomic<T>& setting, T value) noexcept {
    setting.store(value, std::memory_order_relaxed);
}

} // namespace

std::uint32_t modem_failure_threshold() noexcept {
    return get(g_modem_failure_threshold);
}
void set_modem_failure_threshold(std::uint32_t value) noexcept {
    put(g_modem_failure_threshold, value);
}

std::uint32_t tx_flowcast_datarate() noexcept {
    return get(g_tx_flowcast_datarate);
}
void set_tx_flowcast_datarate(std::uint32_t value) noexcept {
    put(g_tx_flowcast_datarate, value);
}

std::uint32_t rx_flowcast_datarate() noexcept {
    return get(g_rx_flowcast_datarate);
}
void set_rx_flowcast_datarate(std::uint32_t value) noexcept {
    put(g_rx_flowcast_datarate, value);
}

std::uint32_t disconnect_timeout() noexcept {
    return get(g_disconnect_timeout);
}
void set_disconnect_timeout(std::uint32_t value) noexcept {
    put(g_disconnect_timeout, value);
}

std::uint32_t retry_timeout() noexcept {
    return get(g_retry_timeout);
}
void set_retry_timeout(std::uint32_t value) noexcept {
    put(g_retry_timeout, value);
}

std::int32_t retry_count() noexcept {
    return get(g_retry_count);
}
void set_retry_count(std::int32_t value) noexcept {
    put(g_retry_count, value);
}

double guardband() noexcept {
    return static_cast<double>(get(g_guardband));
}

void set_guardband(double value) noexcept {
    // Truncated towards zero; what no 32-bit whole number can hold (NaN, negative or huge) is clamped.
    double whole = std::trunc(value);
    std::uint32_t stored = 0;
    if (whole >= 4294967295.0)
        stored = 0xFFFFFFFFu;
    else if (whole > 0)
        stored = static_cast<std::uint32_t>(whole);
    put(g_guardband, stored);
}

std::uint8_t mcm_tos_value() noexcept {
    return get(g_mcm_tos_value);
}
void set_mcm_tos_value(std::uint8_t value) noexcept {
    put(g_mcm_tos_value, value);
}

std::uint16_t base_port() noexcept {
    return get(g_base_port);
}

void set_base_port(std::uint16_t value) {
    if (g_base_port.exchange(value) == value)
        return;
    if (manager* installed = current_manager())
        installed->restart_receiver(value);
}

std::uint32_t local_address() noexcept {
    return get(g_local_address);
}
void set_local_address(std::uint32_t value) noexcept {
    put(g_local_address, value);
}

std::uint32_t tx_multicast_address() noexcept {
    return get(g_tx_multicast_address);
}
void set_tx_multicast_address(std::uint32_t value) noexcept {
    if (get(g_tx_multicast_address) != value)
        put(g_tx_multicast_address, value);
}

std::uint32_t rx_multicast_address() noexcept {
    return get(g_rx_multicast_address);
}
void set_rx_multicast_address(std::uint32_t value) noexcept {
    if (get(g_rx_multicast_address) != value)
        put(g_rx_multicast_address, value);
}

std::uint32_t krx_announcement_period() noexcept {
    return get(g_krx_announcement_period);
}
void set_krx_announcement_period(std::uint32_t value) noexcept {
    put(g_krx_announcement_period, value);
}

bool legacy_broadcast_multicommand_mode() noexcept {
    return get(g_legacy_broadcast_multicommand_mode);
}
void set_legacy_broadcast_multicommand_mode(bool value) noexcept {
    put(g_legacy_broadcast_multicommand_mode, value);
}

} // namespace tarnwick::settings
