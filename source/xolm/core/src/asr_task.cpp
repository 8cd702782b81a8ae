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
constexpr std::size_t reply_header_size = 8;
constexpr std::size_t reply_record_size = 15;

[[noreturn]] void raise_last() {
    win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

void put_16(std::uint8_t* at, std::uint16_t value) noexcept {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t get_16(const std::uint8_t* at) noexcept {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

std::uint32_t get_32(const std::uint8_t* at) noexcept {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// True when a datagram (or a reported error) is waiting; waits at most milliseconds.
bool readable(SOCKET s, std::uint64_t milliseconds) {
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(s, &read_set);
    timeval wait{};
    wait.tv_sec = static_cast<decltype(wait.tv_sec)>(milliseconds / 1000);
    wait.tv_usec = static_cast<decltype(wait.tv_usec)>(milliseconds % 1000 * 1000);
    const int ready = select(0, &read_set, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR)
        raise_last();
    return ready > 0;
}

} // namespace

namespace Pelp {

std::array<std::uint8_t, request_size> write_request(const switch_request& payload,
                                                     std::uint16_t request_id) {
    std::array<std::uint8_t, request_size> out{};
    out[1] = 0x80;
    put_16(&out[2], version);
    put_16(&out[4], request_id);
    out[6] = 1;
    out[7] = static_cast<std::uint8_t>(0x28 | (payload[0] & 0x01));
    out[8] = payload[1] == 1 ? 2 : payload[1] == 2 ? 3 : payload[1];
    out[12] = 1;
    std::reverse_copy(&payload[6], &payload[10], &out[13]);
    std::copy(&payload[2], &payload[6], &out[17]);
    out[23] = payload[11];
    out[24] = payload[10];
    out[25] = 1;
    std::copy(&payload[12], &payload[16], &out[26]);
    return out;
}

std::array<std::uint8_t, ack_size> write_ack(std::uint16_t request_id) {
    return {0x00,
            0x82,
            static_cast<std::uint8_t>(version),
            static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(request_id),
            static_cast<std::uint8_t>(request_id >> 8)};
}

reply read_reply(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < reply_header_size)
        throw generic_error(u"invalid PELP response received");
    reply out;
    out.version = get_16(&bytes[2]);
    out.request_id = get_16(&bytes[4]);
    out.status = bytes[6];
    out.declared_records = bytes[7];
    std::size_t at = reply_header_size;
    for (unsigned i = 0; i < out.declared_records; ++i) {
        if (bytes.size() - at < reply_record_size)
            break;
        const std::size_t n = bytes[at + 14];
        if ((bytes.size() - at - reply_record_size) / 4 < n)
            break;
        reply_record record;
        record.result = get_16(&bytes[at]);
        for (std::size_t f = 0; f < record.fields.size(); ++f)
            record.fields[f] = get_32(&bytes[at + 2 + 4 * f]);
        for (std::size_t v = 0; v < n; ++v)
            record.values.push_back(get_32(&bytes[at + reply_record_size + 4 * v]));
        out.records.push_back(std::move(record));
        at += reply_record_size + 4 * n;
    }
    return out;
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
    task->m_socket.reset(socket(AF_INET, SOCK_DGRAM, 0));
    if (task->m_socket.get() == INVALID_SOCKET)
        raise_last();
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
    const SOCKET s = m_socket.get();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
        raise_last();
    try {
        const auto request_id = static_cast<std::uint16_t>(crt::rand());
        m_datagram = Pelp::write_request(m_request, request_id);
        send_request();
        for (;;) {
            const Pelp::reply answer = receive_reply();
            if (answer.status == 0) {
                const std::uint64_t wait =
                    std::uint64_t{settings::retry_timeout()} *
                    static_cast<std::uint64_t>(std::max<std::int64_t>(settings::retry_count() + 1, 0));
                if (!readable(s, wait))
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(m_peer_address);
    to.sin_port = htons(m_peer_port);
    if (sendto(m_socket.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        raise_last();
}

void asr_task::send_request() {
    const std::int32_t count = settings::retry_count();
    const std::uint32_t timeout = settings::retry_timeout();
    for (std::int32_t sent = 0; sent < count; ++sent) {
        send_to_peer(m_datagram);
        if (readable(m_socket.get(), timeout))
            return;
    }
    throw pelp_timeout_error();
}

Pelp::reply asr_task::receive_reply() {
    std::array<std::uint8_t, Pelp::reply_capacity> buffer;
    sockaddr_in from{};
    int from_size = sizeof from;
    const int got =
        recvfrom(m_socket.get(), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            throw generic_error(u"invalid PELP response received");
        raise_last();
    }
    m_peer_address = ntohl(from.sin_addr.s_addr);
    m_peer_port = ntohs(from.sin_port);
    return Pelp::read_reply(std::span(buffer.data(), static_cast<std::size_t>(got)));
}

} // namespace tarnwick
