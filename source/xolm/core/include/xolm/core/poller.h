// The poller of the legacy nodes (unit types '4' to '9'), which report their status only when asked: a
// console subscribes a node and renews the subscription; one thread at the lowest priority polls every
// subscribed node about every 30 seconds (on the performance counter) and drops a subscription not renewed
// within DisconnectTimeout, queueing poll_terminated to the node. Each poll is one 'C' request of command-8
// blocks for the unit and one per device, exchanged on a command socket of its own without the model lock.
// The unit objects decode the replies and write the parameter blocks through the codec of their type.
#pragma once

#include <xolm/core/node_key.h>
#include <xolm/unit/buffer_pool.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::poller {

inline constexpr std::uint32_t cycle_ms = 30000;
inline constexpr std::uint32_t stop_wait_ms = 300000;

// What the objects of a legacy unit type give the poller. Called without the model lock.
class unit_codec {
public:
    virtual ~unit_codec() = default;
    // The sizes of the zeroed status records that the decoders fill.
    virtual std::size_t unit_record_size() const = 0;
    virtual std::size_t device_record_size(std::uint8_t device_type) const = 0;
    // One item of the reply into the record, item by item in reply order.
    virtual void decode_unit(std::span<const std::uint8_t> item, std::span<std::uint8_t> record) = 0;
    virtual void decode_device(std::uint8_t device_type, std::span<const std::uint8_t> item,
                               std::span<std::uint8_t> record) = 0;
    // Writes the 'C' request that carries the parameter block into the datagram.
    virtual void write_parameters(mcm::datagram& request, std::span<const std::uint8_t> block, bool flag) = 0;
};

// Installs the codec of a unit type (null removes it); the caller keeps it alive while installed.
void set_codec(std::uint8_t unit_type, unit_codec* codec);

// One request: command-8 blocks of (group, parameter) with one group byte.
struct request_set {
    std::uint8_t group = 0;
    std::vector<std::uint8_t> parameters;
};
// The unit request of a unit type; none for a type that is not polled.
std::vector<request_set> unit_requests(std::uint8_t unit_type);
// The request of a device of the unit type: _error::bad_device_type for a device type the unit type does not
// poll.
request_set device_request(std::uint8_t unit_type, std::uint8_t device_type, std::uint32_t device_number);

// Subscribes the node, or renews its subscription; a new one wakes the thread.
void subscribe(node_key node);
// Drops the subscription; nothing when there is none.
void unsubscribe(node_key node);
bool subscribed(node_key node);

// Starts the thread's run; nothing while it runs. After a signal_stop without its stop, the stop comes
// first. The OS thread is kept from a stop to the next start and ends at the module's unload or exit.
void start();
// Ends the run, waiting for it at most stop_wait_ms with the caller's model lock let go; the
// subscriptions stay for the next start. A run that outlasts the wait ends at its next look at the stop,
// on a thread of its own: the next start polls on another.
void stop();
// Tells the thread to end and returns at once, so that its end overlaps the caller's other work; the stop
// that follows waits for it.
void signal_stop();

// Polls the node now with the routine of its unit type (no traffic for other types), inside the node's
// status snapshot, whose events follow the poll whether or not it succeeds. The node list's not_found_error
// when the node does not exist; the exchange's errors; "unexpected reserved byte", "unexpected packet type"
// and mcm::buffer_overflow for a malformed reply; _error::bad_device_type, not_a_modulator or
// not_a_demodulator for a device the request does not fit; generic_error "No decoder for the unit type."
// while no codec is installed.
void poll_node(node_key node);

// Sends the parameter block to the node's unit: the flag is 1 for the QX410 types, the caller's for the
// others; _error::bad_nk_type for a unit type that is not polled. The reply is not examined.
void write_parameters(node_key node, std::span<const std::uint8_t> block, bool flag);

} // namespace tarnwick::poller
