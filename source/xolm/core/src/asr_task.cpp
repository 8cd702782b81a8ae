#include <xolm/core/asr_task.h>
#include <xolm/core/settings.h>

#include <foundation/win32/error.h>
#include <win/crt_rand.h>
#include <win/threadpool.h>
#include <win/winsock2.h>
#include <win/ws2tcpip.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

constexpr std::uint32_t loopback = 0x7F000001;

} // namespace

namespace Pelp {

std::vector<std::uint8_t> write_request(const switch_request& payload, std::uint16_t request_id) {
    const auto word = [&](std::size_t at) {
        return std::uint32_t{payload[at]} << 24 | std::uint32_t{payload[at + 1]} << 16 |
               std::uint32_t{payload[at + 2]} << 8 | payload[at + 3];
    };
    inband::pelp::request_record record;
    record.flags = static_cast<std::uint8_t>(0x28 | (payload[0] & 0x01));
    record.application_type = payload[1] == 1 ? 2 : payload[1] == 2 ? 3 : payload[1];
    record.minimum = 1;
    // The rate and the session id come least significant byte first.
    record.maximum = std::uint32_t{payload[9]} << 24 | std::uint32_t{payload[8]} << 16 |
                     std::uint32_t{payload[7]} << 8 | payload[6];
    record.remote_address = word(2);
    record.session_id = std::uint32_t{payload[11]} << 8 | payload[10];
    record.destinations = {word(12)};
    return inband::pelp::write_request({request_id, {std::move(record)}});
}

inband::pelp::reply_header read_reply(std::span<const std::uint8_t> bytes) {
    const std::optional<inband::pelp::reply_header> header = inband::pelp::read_reply_header(bytes);
    if (!header)
        throw generic_error(u"invalid PELP response received");
    return *header;
}

} // namespace Pelp

bool asr_pending::add(const switch_request& request) {
    std::lock_guard lock(m_lock);
    if (std::find(m_requests.begin(), m_requests.end(), request) != m_requests.end())
        return false;
    m_requests.push_back(request);
    return true;
}

void asr_pending::remove(const switch_request& request) noexcept {
    std::lock_guard lock(m_lock);
    if (auto at = std::find(m_requests.begin(), m_requests.end(), request); at != m_requests.end())
        m_requests.erase(at);
}

std::size_t asr_pending::size() const {
    std::lock_guard lock(m_lock);
    return m_requests.size();
}

asr_pending& asr_pending::module() {
    static asr_pending pending;
    return pending;
}

asr_task::asr_task(const switch_request& request, asr_pending& pending)
    : m_request(request), m_pending(pending), m_peer_address(loopback) {}

asr_task::~asr_task() {
    m_socket.close();
    m_pending.remove(m_request);
}

void asr_task::post(std::span<const std::uint8_t> payload, asr_pending& pending) {
    switch_request request;
    if (payload.size() != request.size())
        throw generic_error(u"invalid switch request");
    std::copy(payload.begin(), payload.end(), request.begin());
    if (!pending.add(request))
        return;
    std::unique_ptr<asr_task> task(new asr_task(request, pending));
    task->m_socket.open();
    if (!QueueUserWorkItem(&asr_task::work, task.get(), WT_EXECUTELONGFUNCTION))
        throw generic_error(u"the switch request could not be queued");
    task.release();
}

DWORD asr_task::work(void* context) {
    std::unique_ptr<asr_task> task(static_cast<asr_task*>(context));
    try {
        task->run();
    } catch (const error&) {
    }
    return 0;
}

void asr_task::run() {
    m_socket.bind(mcm::ipv4_address(INADDR_ANY, 0));
    try {
        const auto request_id = static_cast<std::uint16_t>(crt::rand());
        m_datagram = Pelp::write_request(m_request, request_id);
        send_request();
        for (;;) {
            const inband::pelp::reply_header answer = receive_reply();
            if (answer.status == 0) {
                const std::uint64_t wait =
                    std::uint64_t{settings::retry_timeout()} *
                    static_cast<std::uint64_t>(std::max<std::int64_t>(settings::retry_count() + 1, 0));
                if (!mcm::wait_readable(m_socket.handle(), wait))
                    send_request();
                continue;
            }
            if (answer.status == 1 || answer.status == 2)
                send_to_peer(Pelp::write_ack(request_id));
            return;
        }
    } catch (const error&) {
        // A time-out, an invalid reply or a socket failure drops the request.
    }
}

void asr_task::send_to_peer(std::span<const std::uint8_t> bytes) {
    m_socket.send_to(bytes, mcm::ipv4_address(m_peer_address, m_peer_port));
}

void asr_task::send_request() {
    const std::int32_t count = settings::retry_count();
    const std::uint32_t timeout = settings::retry_timeout();
    for (std::int32_t sent = 0; sent < count; ++sent) {
        send_to_peer(m_datagram);
        if (m_socket.wait_readable(timeout))
            return;
    }
    throw pelp_timeout_error();
}

inband::pelp::reply_header asr_task::receive_reply() {
    std::array<std::uint8_t, Pelp::reply_capacity> buffer;
    const mcm::received_from got = m_socket.receive_from(buffer.data(), buffer.size());
    if (!got.taken)
        throw generic_error(u"invalid PELP response received");
    m_peer_address = ntohl(got.sender.sin_addr.s_addr);
    m_peer_port = ntohs(got.sender.sin_port);
    return Pelp::read_reply(std::span(buffer.data(), got.length));
}

} // namespace tarnwick
