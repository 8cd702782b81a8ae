// Upstream resets: the server's view of a node pushed down to its unit in one request, and what the unit
// answers about itself applied to the node. Requests wait in one module-wide queue, one per node, and are
// served by thread-pool workers; each worker counts as a live event until it ends, so the manager's stop
// waits for it too.
//
// Lock order: the model lock, then the queue's own lock. Workers never hold the queue's lock while they
// take the model lock, and hold no lock during the exchange with the unit.
#pragma once

#include <xolm/core/node_key.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::node {

class object;

namespace command {
inline constexpr std::uint8_t heartbeat_interval = 27;
inline constexpr std::uint8_t auto_home_state_timeout = 31;
inline constexpr std::uint8_t reset = 10;
} // namespace command

// New workers are started only while fewer nodes than this are queued or in progress.
inline constexpr std::size_t max_reset_workers = 32;

namespace reset_queue {

// Queues a reset of the node. False, changing nothing, when the node is queued or in progress already.
// Unless hold is set, starts a worker while fewer than max_reset_workers nodes are queued or in progress.
// read_16 sends command 16 first; notify queues reset_upstream 0 to the node's sinks when the reset ends,
// whether it succeeded or not; a held entry waits for release.
bool enqueue(node_key key, bool read_16, bool notify, bool hold);

// Lets the queued entry of the node be taken, starting a worker as enqueue does. False when none is
// queued.
bool release(node_key key);

// Nodes queued, in progress, and workers alive now.
std::size_t queued();
std::size_t in_progress();
std::size_t workers();

} // namespace reset_queue

// One reset exchange of the node with its unit, on the caller's thread (the workers run it); the caller
// holds no lock. The node list's not_found_error when there is no such node; any other error of the error
// hierarchy ends the exchange quietly, the node online once a reply came. The status events of what
// changed are queued either way.
void reset_exchange(node_key key, bool read_16);

// Which optional blocks a reset request carries: read_16, flow, front_panel and qos one each, routes two;
// their answers come before the answers to 31, 27, 1, 28 and 11.
struct reset_layout {
    bool read_16 = false;
    bool flow = false;
    bool front_panel = false;
    bool routes = false;
    bool qos = false;

    std::uint8_t block_count() const noexcept {
        return static_cast<std::uint8_t>(7 + read_16 + flow + front_panel + 2 * routes + qos);
    }
};

// Checks a reply to the reset request of the layout and applies its answers to the node (the caller holds
// the model lock); each answer only at its exact length. generic_error "unexpected reserved data",
// "unexpected response type" or "unexpected response count"; mcm::buffer_overflow when an answer runs past
// the reply's end. Nothing is applied unless every answer fits.
void apply_reset_reply(object& node, const reset_layout& layout, std::span<const std::uint8_t> reply);

// The COM layer's configuration read of a node, under the model lock: a node on a transponder of mode 1
// is queued for a reset (the answer is enqueue's); on mode 0 or without a transponder the identity query
// of its address runs on a work item of its own; any other mode does nothing. False unless queued.
bool read_configuration(node_key key, bool read_16, bool notify, bool hold);

// Asks the unit at the address for its identity (commands 11, 1, 28 and 18) and applies the answer through
// the manager. Errors of the error hierarchy are dropped.
void identity_query(std::uint32_t address);

// Tells the unit at the address to reset: command 10 sent once, no reply awaited. win32::error with the
// socket library's code when the send fails.
void send_reset(std::uint32_t address);

} // namespace tarnwick::node
