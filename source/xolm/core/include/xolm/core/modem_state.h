// The switching view of a QX modem device: its frequency band, the type tests, its health and the order in
// which free demodulators are tried.
#pragma once

#include <xolm/core/device.h>

#include <cstdint>

namespace tarnwick::device {

constexpr bool is_70mhz_demodulator(std::uint8_t type) noexcept {
    return type == 201 || type == 205;
}
constexpr bool is_lband_demodulator(std::uint8_t type) noexcept {
    return type == 203 || type == 207;
}
constexpr bool is_qx40x_demodulator(std::uint8_t type) noexcept {
    return type == 205 || type == 207;
}

} // namespace tarnwick::device

namespace tarnwick::device::modem {

// The state records with their validity flags are in device.h (read_state of each device class).

// The tuning band: L-band types 202, 203, 207 950 MHz to 1.95 GHz, 70 MHz types 200, 201, 205 50 to 180 MHz;
// _error::bad_device_type for other types.
std::uint64_t min_frequency(std::uint8_t device_type);
std::uint64_t max_frequency(std::uint8_t device_type);
// Where a demodulator parks: 50 MHz for 201 and 205, 950 MHz for 203 and 207; _error::bad_device_type
// otherwise.
std::uint64_t parked_frequency(std::uint8_t device_type);

// Below the ModemFailureThreshold setting in failures.
bool healthy(const object& modem) noexcept;

} // namespace tarnwick::device::modem

namespace tarnwick {

// True when a is tried before b: fewer failures, then the lower device address, then the lower node address.
bool demodulator_preference(const device::modem::object& a, const device::modem::object& b);

} // namespace tarnwick
