// The receivers of a node's own events (the COM layer's node objects), and the events the node queues to
// them. Each event takes a snapshot of the node's sinks, with a reference on each, when it is built under
// the model lock, and runs later on the thread pool (the unit status change runs at once).
#pragma once

#include <xolm/core/change_record.h>
#include <xolm/core/sink_event.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::node {

class event_sink {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    virtual void poll_completed(std::uint8_t /*value*/) {}
    virtual void poll_terminated() {}
    virtual void device_added(std::uint8_t /*device_type*/, std::uint32_t /*device_number*/) {}
    // Implemented by the COM layer; the model raises none of these three.
    virtual void device_removed(std::uint8_t /*device_type*/, std::uint32_t /*device_number*/) {}
    virtual void reset_upstream(std::uint8_t /*value*/) {}
    // The 33 bytes of the unit's home state.
    virtual void home_state_received(const std::uint8_t* /*home_state*/) {}
    virtual void reserved_8() {}
    // -1 while the node is offline, else its total alarm count.
    virtual void status_changed(std::int32_t /*status*/) {}
    virtual void alarm_state_changed(std::uint32_t /*state_before*/, std::uint32_t /*state_after*/,
                                     const std::uint8_t* /*mask_before*/, const std::uint8_t* /*mask_after*/,
                                     std::uint32_t /*mask_bytes*/) {}
    virtual void reserved_11() {}
    // A unit status change record and its length.
    virtual void unit_status_changed(const std::uint8_t* /*record*/, std::size_t /*length*/) {}

protected:
    ~event_sink() = default;
};

using node_sinks = sink_list<event_sink>;

// The byte tells whether the poll succeeded (1) or failed (0).
struct poll_completed : sink_event<poll_completed, event_sink> {
    poll_completed(const node_sinks& sinks, std::uint8_t result) : sink_event(sinks), succeeded(result) {}
    void deliver(event_sink& sink) { sink.poll_completed(succeeded); }
    std::uint8_t succeeded;
};

// The node's poll subscription ran out.
struct poll_terminated : sink_event<poll_terminated, event_sink> {
    explicit poll_terminated(const node_sinks& sinks) : sink_event(sinks) {}
    void deliver(event_sink& sink) { sink.poll_terminated(); }
};

struct device_added : sink_event<device_added, event_sink> {
    device_added(const node_sinks& sinks, std::uint8_t type, std::uint32_t number)
        : sink_event(sinks), device_type(type), device_number(number) {}
    void deliver(event_sink& sink) { sink.device_added(device_type, device_number); }
    std::uint8_t device_type;
    std::uint32_t device_number;
};

struct reset_upstream : sink_event<reset_upstream, event_sink> {
    reset_upstream(const node_sinks& sinks, std::uint8_t byte) : sink_event(sinks), value(byte) {}
    void deliver(event_sink& sink) { sink.reset_upstream(value); }
    std::uint8_t value;
};

// The unit's home state: its 32-byte block and the byte after it.
struct home_state_received : sink_event<home_state_received, event_sink> {
    static constexpr std::size_t size = 33;
    home_state_received(const node_sinks& sinks, const std::uint8_t* bytes) : sink_event(sinks) {
        std::copy(bytes, bytes + size, home_state.begin());
    }
    void deliver(event_sink& sink) { sink.home_state_received(home_state.data()); }
    std::array<std::uint8_t, size> home_state;
};

struct status_changed : sink_event<status_changed, event_sink> {
    status_changed(const node_sinks& sinks, std::int32_t node_status)
        : sink_event(sinks), status(node_status) {}
    void deliver(event_sink& sink) { sink.status_changed(status); }
    std::int32_t status;
};

// The alarm state byte and the alarm mask of the node, before and after.
struct alarm_state_changed : sink_event<alarm_state_changed, event_sink> {
    static constexpr std::size_t mask_size = 16;
    using mask = std::array<std::uint8_t, mask_size>;

    alarm_state_changed(const node_sinks& sinks, std::uint32_t before, std::uint32_t after,
                        const mask& old_mask, const mask& new_mask, std::uint32_t bytes)
        : sink_event(sinks), state_before(before), state_after(after), mask_before(old_mask),
          mask_after(new_mask), mask_bytes(bytes) {}
    void deliver(event_sink& sink) {
        sink.alarm_state_changed(state_before, state_after, mask_before.data(), mask_after.data(),
                                 mask_bytes);
    }
    std::uint32_t state_before;
    std::uint32_t state_after;
    mask mask_before;
    mask mask_after;
    std::uint32_t mask_bytes;
};

// The change record of the unit status, copied; the node delivers it at once, never queued.
struct unit_status_changed : sink_event<unit_status_changed, event_sink> {
    unit_status_changed(const node_sinks& sinks, const std::uint8_t* bytes, std::size_t size)
        : sink_event(sinks), length(size) {
        std::copy(bytes, bytes + size, record.begin());
    }
    void deliver(event_sink& sink) { sink.unit_status_changed(record.data(), length); }
    std::array<std::uint8_t, change_record::buffer_size> record;
    std::size_t length;
};

} // namespace tarnwick::node
