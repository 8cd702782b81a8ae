// The equipment manager's settings: module-wide values that the unit communication, the model and the COM
// layer read, and that the COM layer loads from and stores to the registry. Each is one aligned word read
// and written without a lock; until the first read of the registry each holds its initial value.
#pragma once

#include <cstdint>

namespace tarnwick::settings {

std::uint32_t modem_failure_threshold() noexcept;
void set_modem_failure_threshold(std::uint32_t value) noexcept;

std::uint32_t tx_flowcast_datarate() noexcept;
void set_tx_flowcast_datarate(std::uint32_t value) noexcept;

std::uint32_t rx_flowcast_datarate() noexcept;
void set_rx_flowcast_datarate(std::uint32_t value) noexcept;

// Milliseconds.
std::uint32_t disconnect_timeout() noexcept;
void set_disconnect_timeout(std::uint32_t value) noexcept;

// Milliseconds.
std::uint32_t retry_timeout() noexcept;
void set_retry_timeout(std::uint32_t value) noexcept;

std::int32_t retry_count() noexcept;
void set_retry_count(std::int32_t value) noexcept;

// Percent, stored as a whole number: the setter truncates towards zero.
double guardband() noexcept;
void set_guardband(double value) noexcept;

std::uint8_t mcm_tos_value() noexcept;
void set_mcm_tos_value(std::uint8_t value) noexcept;

std::uint16_t base_port() noexcept;
// Stores a port that differs from the current one and has the manager restart the receiver of
// unsolicited datagrams on it; the current port again changes nothing.
void set_base_port(std::uint16_t value);

// IPv4 addresses, host order.
std::uint32_t local_address() noexcept;
void set_local_address(std::uint32_t value) noexcept;

// Store only a value that differs.
std::uint32_t tx_multicast_address() noexcept;
void set_tx_multicast_address(std::uint32_t value) noexcept;
std::uint32_t rx_multicast_address() noexcept;
void set_rx_multicast_address(std::uint32_t value) noexcept;

// Milliseconds.
std::uint32_t krx_announcement_period() noexcept;
void set_krx_announcement_period(std::uint32_t value) noexcept;

bool legacy_broadcast_multicommand_mode() noexcept;
void set_legacy_broadcast_multicommand_mode(bool value) noexcept;

} // namespace tarnwick::settings
