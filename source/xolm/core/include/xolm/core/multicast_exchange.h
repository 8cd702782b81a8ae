// The multicast exchanges of the equipment manager: a command datagram sent to every unit on the multicast
// command socket, and the 'A' replies of the units collected from the same socket. Each runs on its
// caller's thread; socket failures throw win32::error.
//
//     std::vector<tarnwick::mcm::reply_slot> responders;
//     tarnwick::mcm::collect_responders(request, responders);
//     const bool all = tarnwick::mcm::exchange_with_responders(responders, request);
#pragma once

#include <xolm/unit/buffer_pool.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarnwick::mcm {

// Sends the datagram once on a multicast command socket of its own; a send that would block is dropped.
void send_once(const datagram& request);

// As send_once; with repeat, RetryCount sends, each followed by a sleep of RetryTimeout milliseconds.
void send_repeated(const datagram& request, bool repeat);

// Sender (host order) and bytes of one reply.
using reply_callback = std::function<void(std::uint32_t sender, std::span<const std::uint8_t> reply)>;

// The network scan's exchange: cycles times, sends the request once and then hands every reply that comes
// within listen to the callback. The replies pass through one pooled buffer; one longer than its room is
// dropped.
void collect_replies(const datagram& request, const reply_callback& callback, int cycles = 5,
                     std::chrono::milliseconds listen = std::chrono::milliseconds(5000));

// Adds a slot for every address that the records of the '@' request list, each address once.
// buffer_overflow when a record runs past the datagram.
void collect_responders(const datagram& request, std::vector<reply_slot>& responders);

// Sends the request up to RetryCount times, each time waiting RetryTimeout milliseconds for replies. A
// reply goes to the slots of its sender that have none yet, and its sender is pruned from the request, so
// that each resend addresses only the units still silent. A reply longer than a pool buffer's room is
// dropped. True as soon as no record of the request is left; false after the last wait.
bool exchange_with_responders(std::vector<reply_slot>& responders, datagram& request);

// The result of a switching command from a unit's 'A' reply: true when every non-empty item starts with
// status 0. A malformed reply is a failure.
bool reply_succeeded(std::span<const std::uint8_t> reply) noexcept;

} // namespace tarnwick::mcm
