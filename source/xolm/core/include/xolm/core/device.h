// The devices of a node: reference-counted modulator and demodulator objects, each with its device status
// record and the sinks that want its events. Every operation runs with the model lock held; the change events
// run later on the thread pool, the status change record is delivered at once.
#pragma once

#include <xolm/core/device_records.h>
#include <xolm/core/referenced.h>
#include <xolm/core/sink_event.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::node {
class device_host;
}

namespace tarnwick::device {

inline constexpr std::uint8_t qx410i_modulator_type = 200;
inline constexpr std::uint8_t qx410i_demodulator_type = 201;
inline constexpr std::uint8_t qx410l_modulator_type = 202;
inline constexpr std::uint8_t qx410l_demodulator_type = 203;
inline constexpr std::uint8_t qx404i_demodulator_type = 205;
inline constexpr std::uint8_t qx404l_demodulator_type = 207;

constexpr bool is_modulator_type(std::uint8_t device_type) noexcept {
    return device_type == qx410i_modulator_type || device_type == qx410l_modulator_type;
}
constexpr bool is_demodulator_type(std::uint8_t device_type) noexcept {
    return device_type == qx410i_demodulator_type || device_type == qx410l_demodulator_type ||
           device_type == qx404i_demodulator_type || device_type == qx404l_demodulator_type;
}
constexpr bool is_modem_type(std::uint8_t device_type) noexcept {
    return is_modulator_type(device_type) || is_demodulator_type(device_type);
}

// The device sinks. Methods the device model never calls have no effect by default.
class event_sink {
public:
    virtual void add_ref() = 0;
    virtual void release() = 0;
    virtual void status_changed(std::int32_t /*status*/) {}

protected:
    ~event_sink() = default;
};

namespace modem {

class event_sink : public device::event_sink {
public:
    virtual void frequency_changed(std::uint64_t /*frequency*/) {}
    virtual void bit_rate_changed(std::uint32_t /*bit_rate*/) {}
    virtual void fec_rate_changed(std::int32_t /*fec_rate*/) {}
    virtual void fec_type_changed(std::int32_t /*fec_type*/) {}
    virtual void modulation_changed(std::int32_t /*modulation*/) {}
    // The device status change record, delivered on the caller's thread with the model lock held.
    virtual void device_status_changed(const std::uint8_t* /*record*/, std::size_t /*length*/) {}

protected:
    ~event_sink() = default;
};

namespace modulator {
class event_sink : public modem::event_sink {
public:
    virtual void power_changed(std::int16_t /*power*/) {}
    virtual void enabled_changed(std::uint8_t /*enabled*/) {}

protected:
    ~event_sink() = default;
};
} // namespace modulator

namespace demodulator {
class event_sink : public modem::event_sink {
public:
    virtual void ebn0_changed(std::int32_t /*ebn0*/) {}
    virtual void locked_changed(std::int32_t /*locked*/) {}
    virtual void allocation_changed() {}

protected:
    ~event_sink() = default;
};
} // namespace demodulator

} // namespace modem

// The COM object bound to a device, counted.
class binding {
public:
    virtual void add_ref() = 0;
    virtual void release() = 0;

protected:
    ~binding() = default;
};

// The state of a modem as its status record gives it. A member whose validity flag is clear has no meaning.
namespace modem {
namespace validity {
inline constexpr std::uint32_t frequency = 0x1;
inline constexpr std::uint32_t bandwidth = 0x2;
inline constexpr std::uint32_t bit_rate = 0x4;
inline constexpr std::uint32_t fec_rate = 0x8;
inline constexpr std::uint32_t fec_type = 0x10;
inline constexpr std::uint32_t modulation = 0x20;
// Transmit enable of a modulator, parked of a demodulator.
inline constexpr std::uint32_t enable_or_parked = 0x10000;
// Transmit power of a modulator, Eb/No of a demodulator.
inline constexpr std::uint32_t power_or_ebn0 = 0x20000;
} // namespace validity

struct state {
    std::uint32_t validity = 0;
    std::uint64_t frequency = 0;
    std::uint64_t bandwidth = 0;
    std::uint32_t bit_rate = 0;
    std::uint32_t fec_rate = 0;
    std::uint32_t fec_type = 0;
    std::uint32_t modulation = 0;
};
struct modulator_state : state {
    std::uint8_t enable = 0;
    std::int32_t power = 0;
};
struct demodulator_state : state {
    std::uint8_t parked = 0;
    std::int16_t ebn0 = 0;
};
} // namespace modem

// The status record of a device, one of the six record types.
using status_record = std::variant<parameters::QX410I::modulator, parameters::QX410L::modulator,
                                   parameters::QX410I::demodulator, parameters::QX410L::demodulator,
                                   parameters::QX404I::demodulator, parameters::QX404L::demodulator>;

class object : public referenced {
public:
    // Drops the binding and the node's reference.
    virtual void detach();
    virtual void attached() {}
    // Applies the device's item of a unit status report (null when the report has none).
    virtual void apply_summary(const std::uint8_t* /*entry*/, std::size_t /*length*/) {}

    std::uint8_t device_type() const noexcept { return m_device_type; }
    std::uint32_t device_number() const noexcept { return m_device_number; }
    node::device_host* node() const noexcept { return m_node; }
    const std::u16string& name() const noexcept { return m_name; }
    void set_name(std::u16string name) { m_name = std::move(name); }

    // The status record, or null when the device holds none.
    status_record* record() noexcept { return m_record.get(); }

    // The COM object bound to the device, or null. The device holds a reference on it, and while one is
    // bound a reference on itself; the caller of binding() adds its own before it lets the model lock go.
    device::binding* binding() const noexcept { return m_binding; }
    void set_binding(device::binding* bound) noexcept;

    // Adds a sink once, with a reference; removes it, releasing that reference.
    void advise_device(event_sink* sink);
    void unadvise_device(event_sink* sink);
    const sink_list<event_sink>& device_sinks() const noexcept { return m_device_sinks; }

    std::int32_t alarm_count = 0;

protected:
    object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number);
    ~object() override;

private:
    sink_list<event_sink> m_device_sinks;
    device::binding* m_binding = nullptr;
    node::device_host* m_node;
    std::uint8_t m_device_type;
    std::uint32_t m_device_number;
    std::u16string m_name;
    std::unique_ptr<status_record> m_record;
};

// A new device of a type (200-203, 205, 207) added to the node; any other type throws _error::bad_device_type
// and adds nothing.
object* create(std::uint8_t device_type, std::uint32_t device_number, node::device_host& node);

namespace modem {

class object : public device::object {
public:
    // The status record after checking the device type against the node's unit type: _error::bad_device_type
    // on a mismatch, not_expected when the device holds no record.
    std::uint8_t* checked_record(const parameters::record_layout** layout = nullptr);

    // The status record of a modem of a QX410I unit ('5'), a QX410L unit ('4'), a QX404I unit ('6', '9') or
    // a QX404L unit ('7', '8'): _error::bad_device_type on another unit type, as checked_record otherwise.
    status_record& parameter_block();
    status_record& qx410l_block();
    parameters::QX404I::demodulator& qx40xi_block();
    parameters::QX404L::demodulator& qx40xl_block();

    bool has_frequency();
    std::uint64_t frequency();
    bool has_bit_rate();
    std::uint32_t bit_rate();
    bool has_modulation();
    std::uint8_t modulation();
    bool has_fec_type();
    std::uint8_t fec_type();
    bool has_fec_rate();
    std::uint8_t fec_rate();

    // Each setter stores the value, marks it present and, when it changed, queues its event to the sinks.
    void set_frequency(std::uint32_t low, std::uint32_t high);
    void set_bit_rate(std::uint32_t bit_rate);
    void set_modulation(std::uint32_t modulation);
    void set_fec_type(std::uint32_t fec_type);
    void set_fec_rate(std::uint32_t fec_rate);

    // Compares a received status record with the stored one, merges it in and delivers the change record to
    // the modem sinks when a field changed. A wrong size throws before anything is read.
    void apply_status(const void* received, std::size_t size);
    // Copies the present fields of the stored record into the caller's record of that size.
    void read_status(void* record, std::size_t size);

    // The modem's state; the bandwidth is there when the bit rate, modulation and FEC rate are, with codes
    // that have ratios.
    void read_state(state& out);
    // With apply, stores the frequency and the bit rate; without it only checks the device type.
    void apply_carrier(bool apply, std::uint64_t frequency, std::uint32_t bit_rate);

    virtual bool is_active() = 0;

    void advise_modem(event_sink* sink);
    void unadvise_modem(event_sink* sink);
    const sink_list<event_sink>& modem_sinks() const noexcept { return m_modem_sinks; }

    bool Onchannel = true;
    std::uint32_t Channel = 2;
    bool Allocatable = false;
    std::int32_t FailureCount = 0;
    std::uint64_t band_frequency;

protected:
    object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number);
    ~object() override;

    // The field of a value and whether it changes; stores it and marks it present.
    bool store(parameters::field_id field, const void* value, std::size_t width);
    bool present(parameters::field_id field);
    const std::uint8_t* value_of(parameters::field_id field);
    parameters::field_id frequency_field() const;

private:
    status_record& block_of(std::string_view unit_types);

    sink_list<event_sink> m_modem_sinks;
};

namespace modulator {
class object : public modem::object {
public:
    object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number);

    void apply_summary(const std::uint8_t* entry, std::size_t length) override;
    bool is_active() override;

    bool has_power();
    std::int16_t power();
    bool has_enabled();
    std::uint8_t enabled();
    void set_power(std::int16_t power);
    void set_enabled(std::uint8_t enabled);

    // The modem state, with the transmit enable and power.
    void read_state(modulator_state& out);
    // Stores the frequency, the bit rate, the power and the enable value, in that order.
    void apply(std::uint64_t frequency, std::uint32_t bit_rate, std::int16_t power, std::uint8_t enabled);

    void advise(event_sink* sink);
    void unadvise(event_sink* sink);

protected:
    ~object() override;

private:
    sink_list<event_sink> m_modulator_sinks;
};
} // namespace modulator

namespace demodulator {
class object : public modem::object {
public:
    object(node::device_host* node, std::uint8_t device_type, std::uint32_t device_number);

    void apply_summary(const std::uint8_t* entry, std::size_t length) override;
    bool is_active() override;

    bool has_locked();
    bool locked();
    bool has_ebn0();
    std::uint8_t ebn0();
    void set_ebn0(std::uint32_t ebn0);
    void set_locked(bool locked);
    // Queues allocation_changed to the demodulator sinks of now.
    void allocation_changed();

    // The modem state, with parked (at its frequency floor) and the Eb/No: -1 while unlocked or unknown
    // (255).
    void read_state(demodulator_state& out);

    void advise(event_sink* sink);
    void unadvise(event_sink* sink);

    // Set through the switching interface of the modem sub-devices.
    std::uint8_t mask_hold = 0;

protected:
    ~object() override;

private:
    sink_list<event_sink> m_demodulator_sinks;
};
} // namespace demodulator

} // namespace modem

// The lowest frequency a demodulator of the type is tuned to when parked (50 MHz or 950 MHz); 0 for a
// modulator.
std::uint64_t frequency_floor(std::uint8_t device_type);

} // namespace tarnwick::device
