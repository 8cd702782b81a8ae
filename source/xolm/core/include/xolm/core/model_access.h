// The model as the COM objects reach it: by key, never by pointer. Each accessor takes the model lock,
// finds its device, reads or changes one thing and lets the lock go before it returns; a failing call
// changes nothing. Also the conversions between bandwidth and bit rate of the older modem family and the
// reservation of free demodulators.
#pragma once

#include <xolm/core/node_key.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

namespace device {
class object;
class event_sink;
class binding;
namespace modem {
class object;
class event_sink;
struct state;
struct modulator_state;
struct demodulator_state;
namespace modulator {
class object;
class event_sink;
} // namespace modulator
namespace demodulator {
class object;
class event_sink;
} // namespace demodulator
} // namespace modem
} // namespace device

struct device_key {
    node_key node;
    std::uint8_t device_type = 0;
    std::uint32_t device_number = 0;

    friend bool operator==(const device_key&, const device_key&) noexcept = default;
};

namespace device {

// Under the caller's model lock. The node (its list's not_found_error), then the first device of the key's
// number whatever its type (_error::device_not_found when none).
object& find(const device_key& key);
// The same, of a modem type (else _error::not_a_modem) or a demodulator type (else
// _error::not_a_demodulator).
modem::object& find_modem(const device_key& key);
modem::demodulator::object& find_demodulator(const device_key& key);
// Of a modulator type (else _error::not_a_modulator).
modem::modulator::object& find_modulator(const device_key& key);
// As find, null instead of the errors.
object* lookup(const device_key& key) noexcept;

// The bound COM object with a reference for the caller, or null.
binding* get_binding(const device_key& key);
// Binds the COM object (null unbinds); the device holds a reference on it.
void set_binding(const device_key& key, binding* bound);
// Whether the device exists and has a COM object bound.
bool is_bound(const device_key& key);

void add_sink(const device_key& key, event_sink* sink);
void remove_sink(const device_key& key, event_sink* sink);

// The site lists of the modems: each site is added once, with a reference, to its own list, the modem's
// and the device's sinks; removing takes it out of all three.
void add_modem_site(const device_key& key, modem::event_sink* site);
void add_modulator_site(const device_key& key, modem::modulator::event_sink* site);
void add_demodulator_site(const device_key& key, modem::demodulator::event_sink* site);
void remove_modem_sink(const device_key& key, modem::event_sink* site);
void remove_modulator_sink(const device_key& key, modem::modulator::event_sink* site);
void remove_demodulator_sink(const device_key& key, modem::demodulator::event_sink* site);

// The device's alarm count while its node is online, else -1.
std::int32_t alarm_count(const device_key& key);
// "<device name> on <node name>".
std::u16string full_name(const device_key& key);
std::u16string name(const device_key& key);
// Saves the node when the name changed; answers whether it did.
bool set_name(const device_key& key, std::u16string_view name);
std::uint8_t network_id(const device_key& key);

std::uint32_t channel(const device_key& key);
void set_channel(const device_key& key, std::uint32_t channel);
bool onchannel(const device_key& key);
void set_onchannel(const device_key& key, bool value);
bool allocatable(const device_key& key);
// A change also clears the failure count; each change saves the node.
void set_allocatable(const device_key& key, bool value);
std::int32_t failure_count(const device_key& key);
void count_failure(const device_key& key);
void clear_failures(const device_key& key);
// FailureCount below ModemFailureThreshold.
bool below_failure_threshold(const device_key& key);

struct frequency_range {
    std::uint64_t low;
    std::uint64_t high;
};
// L-band types 950-1950 MHz, 70 MHz types 50-180 MHz.
frequency_range frequency_limits(const device_key& key);
// The lower limit of the modem's band: 950 MHz or 50 MHz.
std::uint64_t frequency_floor(const device_key& key);
// The frequency of the status record, -1 when it holds none.
std::int64_t current_frequency(const device_key& key);

// The state of the modem's status record; the caller's record is written only when the call succeeds.
void read_modem_state(const device_key& key, modem::state& out);
void read_modulator_state(const device_key& key, modem::modulator_state& out);
void read_demodulator_state(const device_key& key, modem::demodulator_state& out);
// With apply, stores the frequency and the bit rate in the status record; without it only checks that the
// device is a modem.
void tune_modem(const device_key& key, bool apply, std::uint64_t frequency, std::uint32_t bit_rate);
void tune_modulator(const device_key& key, std::uint64_t frequency, std::uint32_t bit_rate,
                    std::int16_t power, bool enabled);
void set_mask_hold(const device_key& key, std::uint8_t mask_hold);
// The switch mark: set_mask_hold for a demodulator of the model; false, and nothing changed, for a key that
// names none (a device of another unit kind).
bool set_switch_value(const device_key& key, std::uint8_t value) noexcept;

// The record path of a device type ("QX410L::demodulator", ...); _error::bad_device_type for other types.
std::string record_path(std::uint8_t device_type);
// Sends the record to the unit through the manager without the model lock (_error::bad_nk_type for a unit
// type outside '4' to '9'), then applies it to the device, found again by key.
void write_device_record(const device_key& key, std::span<const std::uint8_t> record);
// Copies the device's status record into the buffer of its size; with refresh, the manager polls the unit
// first (without the model lock) inside a status snapshot of the node, whose events follow the poll.
void read_device_record(const device_key& key, void* record, std::size_t size, bool refresh);

} // namespace device

// Ratios of the older modem family's modulation (1, bits per symbol) and code rate (k, n). Device types
// outside 200-203, 205 and 207: _error::bad_device_type; other codes: _error::unexpected_modulation,
// _error::unexpected_code_rate.
struct ratio {
    std::uint8_t numerator;
    std::uint8_t denominator;
};
ratio modulation_ratio(std::uint8_t device_type, std::uint32_t modulation);
ratio code_rate_ratio(std::uint8_t device_type, std::uint32_t fec_rate);

// bandwidth × bits × k × 100 / ((100 + Guardband) × n), and its reverse, exactly in integers and truncated
// toward zero.
std::int64_t bandwidth_to_bit_rate(std::uint32_t bandwidth, ratio modulation, ratio code_rate);
std::int64_t bit_rate_to_bandwidth(std::uint64_t bit_rate, ratio modulation, ratio code_rate);

// A network and its mask, as a route transfer lists them.
struct route_network {
    std::uint32_t network;
    std::uint32_t mask;
};
// Moves the routes of the listed networks to the new node. With an old node, each route takes over the
// compression and encryption flags of the old node's route of its network and mask, those routes are
// disabled on the old node (sent to its unit) and, with wait, the call waits 1000 ms without the model
// lock. Then every route, enabled with gateway 0 and interface 1, is added or re-enabled on the new node
// (sent to its unit). The node list's not_found_error for a node that does not exist.
void transfer_routes(const node_key* old_node, node_key new_node, std::span<const route_network> networks,
                     bool wait);

namespace demodulator_allocations {
// The candidates in allocation order (fewer failures, then the lower device number, then the lower node
// address) that are below the failure threshold, allocatable and on an online node; each candidate must be
// a demodulator of the model (find_demodulator's errors).
std::vector<device_key> usable_in_order(const std::vector<device_key>& candidates);
// The candidate already reserved for the requester, else the first demodulator in allocation order (fewer
// failures, then the lower device number, then the lower node address) that is below the failure
// threshold, allocatable, on an online node and not reserved, reserved now for the requester.
// generic_error "No free demodulators." when none.
device_key reserve_free(const std::vector<device_key>& candidates, std::u16string_view requester);
} // namespace demodulator_allocations

} // namespace tarnwick
