// The dispatcher of unsolicited unit datagrams: each datagram the receiver reads goes first to a handler
// registered for its sender's address (the COM layer talking to that unit), else by its type letter to the
// node model. Every count and length is checked against the datagram before it is read; a datagram that
// does not fit is dropped whole, counted and traced.
#pragma once

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/node_key.h>

#include <cstdint>

namespace tarnwick {

namespace node {
class object;
} // namespace node

class unsolicited_sink {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    // The whole datagram, header included; runs on a thread-pool thread without the model lock.
    virtual void receive(std::uint32_t address, std::uint16_t port, datagram_buffer& datagram) = 0;

protected:
    ~unsolicited_sink() = default;
};

// The per-sender handler table, under the model lock.
namespace handler_table {
// Takes a reference; generic_error "handler already exists!" when the address has one.
void add(std::uint32_t address, unsolicited_sink* sink);
// Releases the sink; generic_error "handler does not exist!" when the address has none.
void remove(std::uint32_t address);
} // namespace handler_table

// Routes one datagram (byte 0 0x00, byte 1 the type letter, then the payload) from the sender's address
// (host order) and port. Consumes the caller's reference on the buffer, also when it throws. Errors of the
// error hierarchy (a unit type without a node class, a failed acknowledgement) pass out to the caller.
void dispatch_unsolicited(std::uint32_t address, std::uint16_t port, datagram_buffer& datagram);

// The node of a unit that reports itself, created in its network when that network is configured; null
// for network 0 or a network that is not configured. The model keeps the creation reference.
node::object* declare_reporting_node(node_key key, std::uint8_t network_id);

// Datagrams dropped so far because they were short or malformed.
std::uint64_t dropped_datagrams() noexcept;

} // namespace tarnwick
