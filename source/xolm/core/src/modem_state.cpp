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

state read_state(object& modem) {
    state s;
    if (modem.has_frequency()) {
        s.validity |= state::frequency_valid;
        s.frequency = modem.frequency();
    }
    const bool rate = modem.has_bit_rate();
    const bool modulation = modem.has_modulation();
    const bool fec_rate = modem.has_fec_rate();
    if (rate) {
        s.validity |= state::bit_rate_valid;
        s.bit_rate = modem.bit_rate();
    }
    if (fec_rate) {
        s.validity |= state::fec_rate_valid;
        s.fec_rate = modem.fec_rate();
    }
    if (modem.has_fec_type()) {
        s.validity |= state::fec_type_valid;
        s.fec_type = modem.fec_type();
    }
    if (modulation) {
        s.validity |= state::modulation_valid;
        s.modulation = modem.modulation();
    }
    if (rate && modulation && fec_rate) {
        const std::int64_t bandwidth =
            bit_rate_to_bandwidth(s.bit_rate, modulation_ratio(modem.device_type(), s.modulation),
                                  code_rate_ratio(modem.device_type(), s.fec_rate));
        s.validity |= state::bandwidth_valid;
        s.bandwidth = static_cast<std::uint32_t>(bandwidth);
    }
    return s;
}

state read_state(modulator::object& modulator) {
    state s = read_state(static_cast<object&>(modulator));
    if (modulator.has_enabled()) {
        s.validity |= state::enabled_or_parked_valid;
        s.enabled_or_parked = modulator.enabled() != 0;
    }
    if (modulator.has_power()) {
        s.validity |= state::power_or_ebn0_valid;
        s.power = modulator.power();
    }
    return s;
}

state read_state(demodulator::object& demodulator) {
    state s = read_state(static_cast<object&>(demodulator));
    if (s.validity & state::frequency_valid) {
        s.validity |= state::enabled_or_parked_valid;
        s.enabled_or_parked = s.frequency == parked_frequency(demodulator.device_type());
    }
    if (demodulator.has_locked() && demodulator.has_ebn0()) {
        s.validity |= state::power_or_ebn0_valid;
        const std::uint8_t ebn0 = demodulator.ebn0();
        s.ebn0 = demodulator.locked() && ebn0 != 255 ? static_cast<std::int16_t>(ebn0) : std::int16_t{-1};
    }
    return s;
}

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
