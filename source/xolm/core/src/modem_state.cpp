#include <xolm/core/device_host.h>
#include <xolm/core/error.h>
#include <xolm/core/model_access.h>
#include <xolm/core/modem_state.h>
#include <xolm/core/settings.h>

namespace tarnwick::device::modem {

namespace {

bool is_lband(std::uint8_t type) noexcept {
    return type == 202 || type == 203 || type == 207;
}

bool is_70mhz(std::uint8_t type) noexcept {
    return type == 200 || type == 201 || type == 205;
}

} // namespace

std::uint64_t min_frequency(std::uint8_t device_type) {
    if (is_lband(device_type))
        return 950'000'000;
    if (is_70mhz(device_type))
        return 50'000'000;
    throw _error(_error::bad_device_type);
}

std::uint64_t max_frequency(std::uint8_t device_type) {
    if (is_lband(device_type))
        return 1'950'000'000;
    if (is_70mhz(device_type))
        return 180'000'000;
    throw _error(_error::bad_device_type);
}

std::uint64_t parked_frequency(std::uint8_t device_type) {
    if (is_70mhz_demodulator(device_type))
        return 50'000'000;
    if (is_lband_demodulator(device_type))
        return 950'000'000;
    throw _error(_error::bad_device_type);
}

bool healthy(const object& modem) noexcept {
    return static_cast<std::uint32_t>(modem.FailureCount) < settings::modem_failure_threshold();
}

} // namespace tarnwick::device::modem

namespace tarnwick {

bool demodulator_preference(const device::modem::object& a, const device::modem::object& b) {
    const auto failures_a = static_cast<std::uint32_t>(a.FailureCount);
    const auto failures_b = static_cast<std::uint32_t>(b.FailureCount);
    if (failures_a != failures_b)
        return failures_a < failures_b;
    if (a.device_number() != b.device_number())
        return a.device_number() < b.device_number();
    return a.node()->address() < b.node()->address();
}

} // namespace tarnwick
