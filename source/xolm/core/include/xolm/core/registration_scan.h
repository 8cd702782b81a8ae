// The registration scan: one '@' request that every unit answers with its identity, and the answers decoded
// on the thread pool, each declaring its unit's node in the model through the installed manager.
//
//     tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
//     tarnwick::registration::write_scan_request(request);
//     tarnwick::mcm::collect_replies(request, [](std::uint32_t, auto answer) {
//         tarnwick::registration::queue_scan_answer(answer);
//     });
#pragma once

#include <xolm/core/event.h>
#include <xolm/unit/buffer_pool.h>

#include <cstdint>
#include <span>

namespace tarnwick::registration {

// Every unit.
inline constexpr std::uint32_t all_units = 0xFFFFFFFF;

// An '@' datagram of one record for all_units with the empty blocks 11, 1, 28 and 18.
void write_scan_request(mcm::datagram& request);

// One answer, kept in a pooled buffer until it is decoded; the buffer returns to the pool with the event.
class scan_response_event final : public event {
public:
    explicit scan_response_event(mcm::datagram answer) noexcept : m_answer(std::move(answer)) {}

    // The 'A' header (else mcm::invalid_response), then the identity answers applied
    // (node::apply_identity_answers).
    void run() override;

private:
    mcm::datagram m_answer;
};

// Copies the answer into a pooled buffer and queues its decoding. buffer_overflow when it is longer than a
// buffer; the pool's "all bufferes in use" when none comes free.
void queue_scan_answer(std::span<const std::uint8_t> answer);

} // namespace tarnwick::registration
