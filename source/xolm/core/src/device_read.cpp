#include <xolm/core/device_read.h>

#include <xolm/core/device_host.h>
#include <xolm/core/error.h>
#include <xolm/core/parameter_records.h>

#include <cstring>
#include <type_traits>
#include <variant>
#include <string_view>

namespace tarnwick::device::modem {

namespace {

using parameters::field_id;

template <class T, class R>
T value_of(const R& record, field_id field) {
    T value{};
    std::memcpy(&value, parameters::field_bytes(record, field), sizeof value);
    return value;
}

// Checks the unit's type, then merges the read record into the stored one of the same kind.
template <class R>
void merge_into(const R& record, modem::object& device, std::string_view unit_types) {
    if (unit_types.find(device.node()->unit_type()) == std::string_view::npos)
        throw _error(_error::bad_device_type);
    status_record* stored = device.record();
    if (!stored)
        throw not_expected();
    auto* typed = std::get_if<R>(stored);
    if (!typed)
        throw _error(_error::bad_device_type);
    parameters::merge(*typed, record);
}

template <class R>
void apply_modulator(const R& record, modulator::object& device, std::string_view unit_types) {
    namespace f = parameters::modulator_field;
    const auto frequency = value_of<std::uint64_t>(record, f::frequency);
    device.set_frequency(static_cast<std::uint32_t>(frequency), static_cast<std::uint32_t>(frequency >> 32));
    device.set_power(value_of<std::int16_t>(record, f::power));
    device.set_enabled(value_of<std::uint8_t>(record, f::enable) != 0 ? 1 : 0);
    device.set_bit_rate(value_of<std::uint32_t>(record, f::bit_rate));
    device.set_modulation(value_of<std::uint8_t>(record, f::modulation));
    device.set_fec_rate(value_of<std::uint8_t>(record, f::fec_rate));
    device.set_fec_type(value_of<std::uint8_t>(record, f::fec_type));
    merge_into(record, device, unit_types);
}

template <class R>
void apply_demodulator(const R& record, demodulator::object& device, std::string_view unit_types) {
    namespace f = parameters::demodulator_field;
    const auto frequency = value_of<std::uint64_t>(record, f::frequency);
    device.set_frequency(static_cast<std::uint32_t>(frequency), static_cast<std::uint32_t>(frequency >> 32));
    device.set_bit_rate(value_of<std::uint32_t>(record, f::bit_rate));
    device.set_modulation(value_of<std::uint8_t>(record, f::modulation));
    device.set_fec_rate(value_of<std::uint8_t>(record, f::fec_rate));
    device.set_fec_type(value_of<std::uint8_t>(record, f::fec_type));
    device.set_ebn0(value_of<std::uint8_t>(record, f::ebn0));
    device.set_locked(value_of<std::uint8_t>(record, f::locked) != 0);
    merge_into(record, device, unit_types);
}

template <class R>
constexpr bool is_modulator_record =
    std::is_same_v<R, parameters::QX410L::modulator> || std::is_same_v<R, parameters::QX410I::modulator>;

} // namespace

void apply_read(const parameters::QX410L::modulator& record, modulator::object& device) {
    apply_modulator(record, device, "4");
}

void apply_read(const parameters::QX410I::modulator& record, modulator::object& device) {
    apply_modulator(record, device, "5");
}

void apply_read(const parameters::QX410L::demodulator& record, demodulator::object& device) {
    apply_demodulator(record, device, "4");
}

void apply_read(const parameters::QX410I::demodulator& record, demodulator::object& device) {
    apply_demodulator(record, device, "5");
}

void apply_read(const parameters::QX404L::demodulator& record, demodulator::object& device) {
    apply_demodulator(record, device, "78");
}

void apply_read(const parameters::QX404I::demodulator& record, demodulator::object& device) {
    apply_demodulator(record, device, "69");
}

void apply_polled(object& device, const void* received, std::size_t size) {
    status_record* stored = device.record();
    if (!stored)
        throw not_expected();
    const status_record before = *stored;
    device.apply_status(received, size);
    const status_record after = *stored;
    // The setters compare with what was there before the poll.
    *stored = before;
    try {
        std::visit(
            [&](const auto& merged) {
                using R = std::decay_t<decltype(merged)>;
                if constexpr (is_modulator_record<R>) {
                    if (auto* modulator = dynamic_cast<modulator::object*>(&device))
                        apply_read(merged, *modulator);
                } else if (auto* demodulator = dynamic_cast<demodulator::object*>(&device)) {
                    apply_read(merged, *demodulator);
                }
            },
            after);
    } catch (...) {
        *stored = after;
        throw;
    }
    *stored = after;
}

} // namespace tarnwick::device::modem
