#include <xolm/core/multicast_command_socket.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/multicast_request.h>
#include <xolm/core/settings.h>
#include <xolm/unit/byte_cursor.h>
#include <xolm/unit/errors.h>
#include <xolm/unit/record_reader.h>

#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/winsock2.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace tarnwick::mcm {

namespace {

using clock = std::chrono::steady_clock;

constexpr std::size_t header_size = 3;
constexpr std::size_t count_offset = 2;

// The milliseconds left until the deadline, 0 once it has passed.
std::uint32_t remaining(clock::time_point deadline) noexcept {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
}

// One waiting datagram into the buffer; none when nothing was waiting or when the datagram was longer than
// the buffer (dropped whole) or a stale port-unreachable report came instead.
std::optional<received_from> receive_one(udp_socket& s, std::uint8_t* buffer, std::size_t size) {
    try {
        received_from got = s.receive_from(buffer, size);
        if (got.taken)
            return got;
    } catch (const win32::error& e) {
        if (e.code != static_cast<DWORD>(WSAEMSGSIZE) && e.code != static_cast<DWORD>(WSAECONNRESET))
            throw;
        OutputDebugStringW(u"Multicast exchange: a reply dropped\n");
    }
    return std::nullopt;
}

} // namespace

void send_once(const datagram& request) {
    multicast_command_socket s;
    s.open();
    s.send_to(request.bytes());
}

void send_repeated(const datagram& request, bool repeat) {
    if (!repeat) {
        send_once(request);
        return;
    }
    multicast_command_socket s;
    s.open();
    for (std::int32_t i = 0; i < settings::retry_count(); ++i) {
        s.send_to(request.bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(settings::retry_timeout()));
    }
}

void collect_replies(const datagram& request, const reply_callback& callback, int cycles,
                     std::chrono::milliseconds listen) {
    multicast_command_socket s;
    s.open();
    const buffer_ref reply = buffer_pool::process().acquire();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        s.send_to(request.bytes());
        const clock::time_point deadline = clock::now() + listen;
        for (std::uint32_t left = remaining(deadline); left > 0; left = remaining(deadline)) {
            if (!s.wait_readable(left))
                continue;
            if (const auto got = receive_one(s, reply.data(), reply.room()))
                callback(ntohl(got->sender.sin_addr.s_addr), {reply.data(), got->length});
        }
    }
}

void collect_responders(const datagram& request, std::vector<reply_slot>& responders) {
    request_cursor cursor(request.bytes());
    const std::uint8_t records = cursor.take(header_size)[count_offset];
    for (unsigned r = 0; r < records; ++r) {
        const std::uint8_t addresses = cursor.read_u8();
        for (unsigned a = 0; a < addresses; ++a) {
            const std::uint32_t address = cursor.read_u32();
            if (std::none_of(responders.begin(), responders.end(),
                             [&](const reply_slot& slot) { return slot.address == address; }))
                responders.push_back({{}, 0, address, false});
        }
        cursor.take(cursor.read_u16());
    }
}

bool exchange_with_responders(std::vector<reply_slot>& responders, datagram& request) {
    multicast_command_socket s;
    s.open();
    const std::uint32_t timeout = settings::retry_timeout();
    for (std::int32_t attempt = 0; attempt < settings::retry_count(); ++attempt) {
        s.send_to(request.bytes());
        const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout);
        for (std::uint32_t left = remaining(deadline); left > 0; left = remaining(deadline)) {
            if (!s.wait_readable(left))
                continue;
            buffer_ref reply = buffer_pool::process().acquire();
            const auto got = receive_one(s, reply.data(), reply.room());
            if (!got)
                continue;
            const std::uint32_t sender = ntohl(got->sender.sin_addr.s_addr);
            for (reply_slot& slot : responders) {
                if (slot.address != sender || slot.received)
                    continue;
                slot.reply = reply;
                slot.length = static_cast<std::uint32_t>(got->length);
                slot.received = true;
            }
            if (prune_request(request, sender) == 0)
                return true;
        }
    }
    return false;
}

bool reply_succeeded(std::span<const std::uint8_t> reply) noexcept {
    try {
        record_reader items(reply);
        for (std::span<const std::uint8_t> item = items.next(); item.data() != nullptr; item = items.next())
            if (!item.empty() && item[0] != 0)
                return false;
        return true;
    } catch (const invalid_response&) {
        return false;
    }
}

} // namespace tarnwick::mcm
