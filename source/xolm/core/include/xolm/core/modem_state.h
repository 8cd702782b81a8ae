// The switching view of a QX modem device: its state record with validity flags, its frequency band, the
// type tests, its health and the order in which free demodulators are tried.
#pragma once

#include <xolm/core/device.h>

#include <cstdint>

namespace tarnwick::device {

constexpr bool is_modem(std::uint8_t type) noexcept {
    return (type >= 200 && type <= 203) || type == 205 || type == 207;
}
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

// Members whose validity flag is clear have no meaning.
struct state {
    static constexpr std::uint32_t frequency_valid = 0x1;
    static constexpr std::uint32_t bandwidth_valid = 0x2;
    static constexpr std::uint32_t bit_rate_valid = 0x4;
    static constexpr std::uint32_t fec_rate_valid = 0x8;
    static constexpr std::uint32_t fec_type_valid = 0x10;
    static constexpr std::uint32_t modulation_valid = 0x20;
    static constexpr std::uint32_t enabled_or_parked_valid = 0x10000;
    static constexpr std::uint32_t power_or_ebn0_valid = 0x20000;

    std::uint32_t validity = 0;
    std::uint64_t frequency = 0;
    std::uint64_t bandwidth = 0; // the occupied bandwidth with the guard band
    std::uint32_t bit_rate = 0;
    std::uint32_t fec_rate = 0;
    std::uint32_t fec_type = 0;
    std::uint32_t modulation = 0;
    std::uint8_t enabled_or_parked = 0; // a modulator's transmit enable, a demodulator's parked test
    std::int32_t power = 0;             // modulator
    std::int16_t ebn0 = 0;              // demodulator: -1 unless locked with a measurement
};

// The carrier part; then the direction's own part. Errors of the record access (tarnwick::_error 7,
// not_expected).
state read_state(object& modem);
state read_state(modulator::object& modulator);
state read_state(demodulator::object& demodulator);

// The tuning band: L-band types 202, 203, 207 950 MHz to 1.95 GHz, 70 MHz types 200, 201, 205 50 to 180 MHz;
// tarnwick::_error 7 for other types.
std::uint64_t min_frequency(std::uint8_t device_type);
std::uint64_t max_frequency(std::uint8_t device_type);
// Where a demodulator parks: 50 MHz for 201 and 205, 950 MHz for 203 and 207; tarnwick::_error 7 otherwise.
std::uint64_t parked_frequency(std::uint8_t device_type);

// Below the ModemFailureThreshold setting in failures.
bool healthy(const object& modem) noexcept;

} // namespace tarnwick::device::modem

namespace tarnwick {

// True when a is tried before b: fewer failures, then the lower device address, then the lower node address.
bool demodulator_preference(const device::modem::object& a, const device::modem::object& b);

} // namespace tarnwick
