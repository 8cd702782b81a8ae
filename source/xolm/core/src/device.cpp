#include <xolm/core/device.h>

#include <xolm/core/change_record.h>
#include <xolm/core/device_host.h>
#include <xolm/core/device_list.h>
#include <xolm/core/error.h>
#include <xolm/core/model_access.h>

#include <foundation/error.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick::device {

using parameters::field_id;
namespace modulator_field = parameters::modulator_field;
namespace demodulator_field = parameters::demodulator_field;

namespace {

template <class Sink>
void add_sink(sink_list<Sink>& sinks, Sink* sink) {
    if (!sink)
        throw bad_pointer();
    sinks.add(sink);
}

std::unique_ptr<status_record> make_record(std::uint8_t device_type) {
    switch (device_type) {
    case qx410i_modulator_type:
        return std::make_unique<status_record>(parameters::QX410I::modulator{});
    case qx410i_demodulator_type:
        return std::make_unique<status_record>(parameters::QX410I::demodulator{});
    case qx410l_modulator_type:
        return std::make_unique<status_record>(parameters::QX410L::modulator{});
    case qx410l_demodulator_type:
        return std::make_unique<status_record>(parameters::QX410L::demodulator{});
    case qx404i_demodulator_type:
        return std::make_unique<status_record>(parameters::QX404I::demodulator{});
    case qx404l_demodulator_type:
        return std::make_unique<status_record>(parameters::QX404L::demodulator{});
    default:
        throw _error(_error::bad_device_type);
    }
}

// Whether a node of the unit type may hold a device of the type.
bool unit_fits(std::uint8_t device_type, char unit_type) {
    switch (device_type) {
    case qx410i_modulator_type:
    case qx410i_demodulator_type:
        return unit_type == '5';
    case qx410l_modulator_type:
    case qx410l_demodulator_type:
        return unit_type == '4';
    case qx404i_demodulator_type:
        return unit_type == '6' || unit_type == '9';
    case qx404l_demodulator_type:
        return unit_type == '7' || unit_type == '8';
    default:
        return false;
    }
}

std::uint8_t* field_of(std::uint8_t* record, const parameters::record_layout& layout, field_id field) {
    const parameters::section_layout& section = layout.sections[field.section];
    return record + section.offset + parameters::find_field(section, field.bit)->offset;
}

std::uint32_t big_endian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

// A change of one value, delivered to each sink of the snapshot by one sink method.
template <class T, class Sink, class Value, void (Sink::*Method)(Value)>
class value_changed : public sink_event<T, Sink> {
public:
    value_changed(const sink_list<Sink>& sinks, Value value) : sink_event<T, Sink>(sinks), m_value(value) {}
    void deliver(Sink& sink) { (sink.*Method)(m_value); }

private:
    Value m_value;
};

namespace modem {

#define KRX_VALUE_CHANGED(name, sink, type)                                                                  \
    class name : public value_changed<name, sink, type, &sink::name> {                                       \
    public:                                                                                                  \
        using value_changed::value_changed;                                                                  \
    };

KRX_VALUE_CHANGED(frequency_changed, event_sink, std::uint64_t)
KRX_VALUE_CHANGED(bit_rate_changed, event_sink, std::uint32_t)
KRX_VALUE_CHANGED(fec_rate_changed, event_sink, std::int32_t)
KRX_VALUE_CHANGED(fec_type_changed, event_sink, std::int32_t)
KRX_VALUE_CHANGED(modulation_changed, event_sink, std::int32_t)

namespace modulator {
KRX_VALUE_CHANGED(power_changed, event_sink, std::int16_t)
KRX_VALUE_CHANGED(enabled_changed, event_sink, std::uint8_t)
} // namespace modulator

namespace demodulator {
KRX_VALUE_CHANGED(ebn0_changed, event_sink, std::int32_t)
KRX_VALUE_CHANGED(locked_changed, event_sink, std::int32_t)

// The demodulator's allocation changed: the sinks ask the allocation store for its state.
class allocation_changed : public sink_event<allocation_changed, event_sink> {
public:
    explicit allocation_changed(const sink_list<event_sink>& sinks) : sink_event(sinks) {}
    void deliver(event_sink& sink) { sink.allocation_changed(); }
};
} // namespace demodulator

#undef KRX_VALUE_CHANGED

} // namespace modem

std::uint64_t frequency_floor(std::uint8_t device_type) {
    switch (device_type) {
    case qx410i_demodulator_type:
    case qx404i_demodulator_type:
        return 50'000'000;
    case qx410l_demodulator_type:
    case qx404l_demodulator_type:
        return 950'000'000;
    default:
        return 0;
    }
}

object::object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number)
    : m_node(node), m_device_type(device_type), m_device_number(device_number),
      m_record(make_record(device_type)) {
    const std::string name = (is_modulator_type(device_type) ? "Modulator " : "Demodulator ") +
                             std::to_string(static_cast<std::int32_t>(device_number));
    m_name.assign(name.begin(), name.end());
}

object::~object() = default;

void object::advise_device(event_sink* sink) {
    add_sink(m_device_sinks, sink);
}
void object::unadvise_device(event_sink* sink) {
    m_device_sinks.remove(sink);
}

void object::set_binding(device::binding* bound) noexcept {
    device::binding* had = m_binding;
    if (bound == had)
        return;
    if (bound) {
        bound->add_ref();
        if (!had)
            add_ref();
    }
    m_binding = bound;
    if (had) {
        had->release();
        if (!bound)
            release();
    }
}

void object::detach() {
    // The node's reference outlives the binding's.
    set_binding(nullptr);
    release();
}

object* create(std::uint8_t device_type, std::uint32_t device_number, node::device_host& node) {
    object* device = nullptr;
    if (is_modulator_type(device_type))
        device = new modem::modulator::object(&node, device_type, device_number);
    else if (is_demodulator_type(device_type))
        device = new modem::demodulator::object(&node, device_type, device_number);
    else
        throw _error(_error::bad_device_type);
    node.devices().add_device(node, device);
    return device;
}

namespace modem {

object::object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number)
    : device::object(node, device_type, device_number),
      band_frequency(device_type == qx410l_modulator_type || device_type == qx410l_demodulator_type ||
                             device_type == qx404l_demodulator_type
                         ? 1'200'000'000
                         : 70'000'000) {}

object::~object() = default;

std::uint8_t* object::checked_record(const parameters::record_layout** layout) {
    if (!unit_fits(device_type(), node()->unit_type()))
        throw _error(_error::bad_device_type);
    status_record* held = record();
    if (!held)
        throw not_expected();
    return std::visit(
        [layout](auto& typed) -> std::uint8_t* {
            if (layout)
                *layout = &typed.layout;
            return typed.bytes;
        },
        *held);
}

status_record& object::block_of(std::string_view unit_types) {
    if (unit_types.find(node()->unit_type()) == std::string_view::npos)
        throw _error(_error::bad_device_type);
    checked_record();
    return *record();
}

status_record& object::parameter_block() {
    return block_of("5");
}

status_record& object::qx410l_block() {
    return block_of("4");
}

parameters::QX404I::demodulator& object::qx40xi_block() {
    auto* typed = std::get_if<parameters::QX404I::demodulator>(&block_of("69"));
    if (!typed)
        throw _error(_error::bad_device_type);
    return *typed;
}

parameters::QX404L::demodulator& object::qx40xl_block() {
    auto* typed = std::get_if<parameters::QX404L::demodulator>(&block_of("78"));
    if (!typed)
        throw _error(_error::bad_device_type);
    return *typed;
}

field_id object::frequency_field() const {
    return is_modulator_type(device_type()) ? modulator_field::frequency : demodulator_field::frequency;
}

bool object::store(field_id field, const void* value, std::size_t width) {
    const parameters::record_layout* layout = nullptr;
    std::uint8_t* record = checked_record(&layout);
    std::uint8_t* section = record + layout->sections[field.section].offset;
    std::uint8_t* bytes = field_of(record, *layout, field);
    const bool changed = !parameters::is_present(section, field.bit) || std::memcmp(bytes, value, width) != 0;
    std::memcpy(bytes, value, width);
    parameters::set_present(section, field.bit, true);
    return changed;
}

bool object::present(field_id field) {
    const parameters::record_layout* layout = nullptr;
    std::uint8_t* record = checked_record(&layout);
    return parameters::is_present(record + layout->sections[field.section].offset, field.bit);
}

const std::uint8_t* object::value_of(field_id field) {
    const parameters::record_layout* layout = nullptr;
    std::uint8_t* record = checked_record(&layout);
    return field_of(record, *layout, field);
}

bool object::has_frequency() {
    return present(frequency_field());
}

std::uint64_t object::frequency() {
    std::uint64_t value = 0;
    std::memcpy(&value, value_of(frequency_field()), sizeof value);
    return value;
}

// The bit rate, modulation, FEC type and FEC rate are data 0.0 to 0.3 of every record type.
bool object::has_bit_rate() {
    return present(modulator_field::bit_rate);
}

std::uint32_t object::bit_rate() {
    std::uint32_t value = 0;
    std::memcpy(&value, value_of(modulator_field::bit_rate), sizeof value);
    return value;
}

bool object::has_modulation() {
    return present(modulator_field::modulation);
}
std::uint8_t object::modulation() {
    return *value_of(modulator_field::modulation);
}
bool object::has_fec_type() {
    return present(modulator_field::fec_type);
}
std::uint8_t object::fec_type() {
    return *value_of(modulator_field::fec_type);
}
bool object::has_fec_rate() {
    return present(modulator_field::fec_rate);
}
std::uint8_t object::fec_rate() {
    return *value_of(modulator_field::fec_rate);
}

void object::read_state(state& out) {
    state read;
    if (has_frequency()) {
        read.validity |= validity::frequency;
        read.frequency = frequency();
    }
    if (has_bit_rate()) {
        read.validity |= validity::bit_rate;
        read.bit_rate = bit_rate();
    }
    if (has_fec_rate()) {
        read.validity |= validity::fec_rate;
        read.fec_rate = fec_rate();
    }
    if (has_fec_type()) {
        read.validity |= validity::fec_type;
        read.fec_type = fec_type();
    }
    if (has_modulation()) {
        read.validity |= validity::modulation;
        read.modulation = modulation();
    }
    constexpr std::uint32_t bandwidth_inputs = validity::bit_rate | validity::modulation | validity::fec_rate;
    if ((read.validity & bandwidth_inputs) == bandwidth_inputs) {
        // A code without a ratio, as a unit may report, leaves the bandwidth unknown.
        try {
            const std::int64_t hz =
                bit_rate_to_bandwidth(read.bit_rate, modulation_ratio(device_type(), read.modulation),
                                      code_rate_ratio(device_type(), read.fec_rate));
            read.bandwidth = static_cast<std::uint32_t>(hz);
            read.validity |= validity::bandwidth;
        } catch (const _error&) {
        }
    }
    out = read;
}

void object::apply_carrier(bool apply, std::uint64_t frequency, std::uint32_t bit_rate) {
    checked_record();
    if (!apply)
        return;
    set_frequency(static_cast<std::uint32_t>(frequency), static_cast<std::uint32_t>(frequency >> 32));
    set_bit_rate(bit_rate);
}

void object::set_frequency(std::uint32_t low, std::uint32_t high) {
    const std::uint64_t value = std::uint64_t{high} << 32 | low;
    if (store(frequency_field(), &value, sizeof value))
        fire<frequency_changed>(m_modem_sinks, value);
}

void object::set_bit_rate(std::uint32_t bit_rate) {
    if (store(modulator_field::bit_rate, &bit_rate, sizeof bit_rate))
        fire<bit_rate_changed>(m_modem_sinks, bit_rate);
}

void object::set_modulation(std::uint32_t modulation) {
    const auto value = static_cast<std::uint8_t>(modulation);
    if (store(modulator_field::modulation, &value, 1))
        fire<modulation_changed>(m_modem_sinks, value);
}

void object::set_fec_type(std::uint32_t fec_type) {
    const auto value = static_cast<std::uint8_t>(fec_type);
    if (store(modulator_field::fec_type, &value, 1))
        fire<fec_type_changed>(m_modem_sinks, value);
}

void object::set_fec_rate(std::uint32_t fec_rate) {
    const auto value = static_cast<std::uint8_t>(fec_rate);
    if (store(modulator_field::fec_rate, &value, 1))
        fire<fec_rate_changed>(m_modem_sinks, value);
}

void object::apply_status(const void* received, std::size_t size) {
    const parameters::record_layout* layout = nullptr;
    std::uint8_t* record = checked_record(&layout);
    std::uint8_t buffer[change_record::buffer_size];
    const std::size_t length = change_record::apply_device_status(node()->unit_type(), device_type(), *layout,
                                                                  record, received, size, buffer);
    if (length == 0)
        return;
    for (event_sink* sink : m_modem_sinks.sinks())
        sink->device_status_changed(buffer, length);
}

void object::read_status(void* buffer, std::size_t size) {
    const parameters::record_layout* layout = nullptr;
    std::uint8_t* record = checked_record(&layout);
    parameters::transfer_by_path(*layout, u"", record, buffer, size, true);
}

void object::advise_modem(event_sink* sink) {
    add_sink(m_modem_sinks, sink);
    advise_device(sink);
}

void object::unadvise_modem(event_sink* sink) {
    m_modem_sinks.remove(sink);
    unadvise_device(sink);
}

namespace modulator {

object::object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number)
    : modem::object(node, device_type, device_number) {}

object::~object() = default;

bool object::has_power() {
    return present(modulator_field::power);
}

std::int16_t object::power() {
    std::int16_t value = 0;
    std::memcpy(&value, value_of(modulator_field::power), sizeof value);
    return value;
}

bool object::has_enabled() {
    return present(modulator_field::enable);
}
std::uint8_t object::enabled() {
    return *value_of(modulator_field::enable);
}

void object::set_power(std::int16_t power) {
    if (store(modulator_field::power, &power, sizeof power))
        fire<power_changed>(m_modulator_sinks, power);
}

void object::set_enabled(std::uint8_t enabled) {
    // The stored value counts by its truth: a stored 2 and a new 1 are equal.
    const bool same =
        present(modulator_field::enable) && (*value_of(modulator_field::enable) != 0) == (enabled != 0);
    store(modulator_field::enable, &enabled, 1);
    if (!same)
        fire<enabled_changed>(m_modulator_sinks, enabled);
}

void object::read_state(modulator_state& out) {
    modulator_state read;
    modem::object::read_state(read);
    if (has_enabled()) {
        read.validity |= validity::enable_or_parked;
        read.enable = enabled() != 0 ? 1 : 0;
    }
    if (has_power()) {
        read.validity |= validity::power_or_ebn0;
        read.power = power();
    }
    out = read;
}

void object::apply(std::uint64_t frequency, std::uint32_t bit_rate, std::int16_t power,
                   std::uint8_t enabled) {
    set_frequency(static_cast<std::uint32_t>(frequency), static_cast<std::uint32_t>(frequency >> 32));
    set_bit_rate(bit_rate);
    set_power(power);
    set_enabled(enabled);
}

void object::apply_summary(const std::uint8_t* entry, std::size_t length) {
    constexpr std::size_t entry_size = 18;
    if (!entry || length < entry_size)
        return;
    set_frequency(big_endian(entry + 8, 4), 0);
    set_bit_rate(big_endian(entry + 4, 3));
    set_fec_rate(entry[15]);
    set_fec_type(entry[17]);
    set_modulation(entry[14]);
    set_power(static_cast<std::int16_t>(big_endian(entry + 12, 2)));
    set_enabled(entry[7] & 1);
}

bool object::is_active() {
    return node()->online() && has_frequency() && has_enabled() && frequency() != 0 && enabled() != 0;
}

void object::advise(event_sink* sink) {
    add_sink(m_modulator_sinks, sink);
    advise_modem(sink);
}

void object::unadvise(event_sink* sink) {
    m_modulator_sinks.remove(sink);
    unadvise_modem(sink);
}

} // namespace modulator

namespace demodulator {

object::object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number)
    : modem::object(node, device_type, device_number) {}

object::~object() = default;

bool object::has_locked() {
    return present(demodulator_field::locked);
}
bool object::locked() {
    return *value_of(demodulator_field::locked) != 0;
}
bool object::has_ebn0() {
    return present(demodulator_field::ebn0);
}
std::uint8_t object::ebn0() {
    return *value_of(demodulator_field::ebn0);
}

void object::set_ebn0(std::uint32_t ebn0) {
    const auto value = static_cast<std::uint8_t>(ebn0);
    if (store(demodulator_field::ebn0, &value, 1))
        fire<ebn0_changed>(m_demodulator_sinks, value);
}

void object::set_locked(bool locked) {
    const std::uint8_t value = locked ? 1 : 0;
    if (store(demodulator_field::locked, &value, 1))
        fire<locked_changed>(m_demodulator_sinks, value);
}

void object::read_state(demodulator_state& out) {
    demodulator_state read;
    modem::object::read_state(read);
    if (read.validity & validity::frequency) {
        read.validity |= validity::enable_or_parked;
        read.parked = read.frequency == frequency_floor(device_type()) ? 1 : 0;
    }
    if (has_locked() && has_ebn0()) {
        read.validity |= validity::power_or_ebn0;
        const std::uint8_t reading = ebn0();
        read.ebn0 = locked() && reading != 255 ? reading : -1;
    }
    out = read;
}

void object::allocation_changed() {
    fire<tarnwick::device::modem::demodulator::allocation_changed>(m_demodulator_sinks);
}

void object::apply_summary(const std::uint8_t* entry, std::size_t length) {
    constexpr std::size_t entry_size = 17;
    if (!entry || length < entry_size)
        return;
    set_frequency(big_endian(entry + 8, 4), 0);
    set_bit_rate(big_endian(entry + 4, 3));
    set_fec_rate(entry[14]);
    set_fec_type(entry[16]);
    set_modulation(entry[13]);
    set_ebn0(entry[12]);
    set_locked(entry[7] & 1);
}

bool object::is_active() {
    if (!node()->online() || !has_frequency())
        return false;
    const std::uint64_t hz = frequency();
    return hz != 0 && hz != frequency_floor(device_type());
}

void object::advise(event_sink* sink) {
    advise_modem(sink);
    add_sink(m_demodulator_sinks, sink);
}

void object::unadvise(event_sink* sink) {
    m_demodulator_sinks.remove(sink);
    unadvise_modem(sink);
}

} // namespace demodulator

} // namespace modem

} // namespace tarnwick::device
