// The relay of a remote unit's switch request ('B') to the in-band switching service, which takes PELP
// requests on UDP 127.0.0.1:49168. One task per request, on a long work item with a socket of its own:
// it sends the request up to RetryCount times RetryTimeout milliseconds apart, waits while the service
// answers "in progress" (status 0) and acknowledges a final status 1 or 2. Nothing goes back to the unit.
// Repeats of a request still being relayed are absorbed by the pending list.
#pragma once

#include <xolm/core/event.h>

#include <foundation/error.h>
#include <inband/pelp.h>
#include <xolm/unit/udp_socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace tarnwick {

struct pelp_timeout_error : static_error_impl<pelp_timeout_error> {
    static constexpr const WCHAR* text = u"timeout expired while waiting for a PELP response";
};

// The 16 bytes of a switch request that follow the datagram's 0x00 'B'.
using switch_request = std::array<std::uint8_t, 16>;

namespace Pelp {

using inband::pelp::port;
using inband::pelp::version;
using inband::pelp::write_ack;
// The request of one record with one destination.
inline constexpr std::size_t request_size =
    inband::pelp::request_header_size + inband::pelp::request_record_size + 4;
// Longest reply read; a longer one fails the receive.
inline constexpr std::size_t reply_capacity = 1536;

// The request of one record (network order): 0x00 0x80, version, request id, count 1, then flags, the
// application type, 1, the rate, the remote's address, the session id, n = 1 and the last payload word.
std::vector<std::uint8_t> write_request(const switch_request& payload, std::uint16_t request_id);

// The reply's header, whatever its kind; its records are not examined. generic_error "invalid PELP
// response received" for fewer than 8 bytes.
inband::pelp::reply_header read_reply(std::span<const std::uint8_t> bytes);

} // namespace Pelp

// The requests being relayed.
class asr_pending {
public:
    // False when an equal request is pending already; else adds it.
    bool add(const switch_request& request);
    // Removes the first equal request.
    void remove(const switch_request& request) noexcept;
    std::size_t size() const;

    // The module's list.
    static asr_pending& module();

private:
    mutable std::mutex m_lock;
    std::vector<switch_request> m_requests;
};

// A live event while it exists, so the manager's stop waits for it.
class asr_task final : public event {
public:
    // Relays the 16-byte payload unless an equal one is pending. win32::error when the task's socket cannot
    // be made, generic_error when it cannot be queued or the payload is not 16 bytes; the request then
    // leaves the pending list, so the unit's next repeat is relayed.
    static void post(std::span<const std::uint8_t> payload, asr_pending& pending = asr_pending::module());

    ~asr_task() override;

    // Relays on the task's thread; errors of the error hierarchy end the relay.
    void run() override;

private:
    asr_task(const switch_request& request, asr_pending& pending);

    static DWORD work(void* context);

    // Sends up to RetryCount times until the socket is readable; pelp_timeout_error when it never is.
    void send_request();
    // Reads one reply; its source becomes the destination of every later send.
    inband::pelp::reply_header receive_reply();
    void send_to_peer(std::span<const std::uint8_t> bytes);

    switch_request m_request;
    asr_pending& m_pending;
    mcm::udp_socket m_socket;
    std::vector<std::uint8_t> m_datagram;
    std::uint32_t m_peer_address;
    std::uint16_t m_peer_port = Pelp::port;
};

} // namespace tarnwick
