// The ping thread (status messages, peer rules, replication of redundant updates) and the applier thread
// of the redundancy link.
#include <redundancy/redundancy_link.h>

#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <algorithm>
#include <limits>

namespace ryn {

namespace {

sockaddr_in address_of(std::uint32_t address, std::uint32_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<USHORT>(port));
    result.sin_addr.s_addr = htonl(address);
    return result;
}

std::int32_t as_signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// Why no server sends this status of itself, or null when one can. A server writes its state bits and
// its was-active flag together: activation sets the flag with the active state, the deactivation that
// leads into contention clears it, nothing sets it again while in contention, and state 3 is never
// written. Such a status comes from someone else with the peer's address.
const char16_t* impossible_status(std::span<const std::byte, status_payload_size> payload) noexcept {
    const std::uint32_t state = get_u32(payload.data() + 12) & state_bits_mask;
    const bool was_active = (get_u32(payload.data() + 16) & was_active_bit) != 0;
    if (state == state_bits_mask)
        return u"it reports state 3, which no server writes";
    if (state == state_bits_active && !was_active)
        return u"it reports itself active without its was-active flag, which activation sets";
    if (state == state_bits_contention && was_active)
        return u"it reports contention with its was-active flag, which contention clears";
    return nullptr;
}

} // namespace

std::int64_t redundancy_link::ticks_after(std::int64_t now, std::uint64_t milliseconds) const noexcept {
    const __int128 ticks = static_cast<__int128>(milliseconds) * m_frequency / 1000;
    return now +
           static_cast<std::int64_t>(std::min<__int128>(ticks, std::numeric_limits<std::int64_t>::max() / 2));
}

// ---- ping thread

void redundancy_link::ping_thread() {
    lock_type lock(m_lock);
    std::vector<std::byte> buffer(65536);
    while (m_running) {
        bool failed = !open_ping_socket();
        while (!failed && m_running) {
            DWORD wait = INFINITE;
            try {
                if (!m_queue.empty())
                    replication_step();
                wait = run_scheduler();
            } catch (...) {
                failed = true;
                break;
            }
            HANDLE handles[] = {m_socket_event, m_ping_wake};
            lock.unlock();
            const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, wait);
            lock.lock();
            if (woke == WAIT_FAILED) {
                failed = true;
                break;
            }
            if (woke != WAIT_OBJECT_0 || !m_running)
                continue;

            WSANETWORKEVENTS events{};
            WSAEnumNetworkEvents(m_socket, m_socket_event, &events);
            sockaddr_in from{};
            int from_size = sizeof from;
            const int got =
                recvfrom(m_socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got == SOCKET_ERROR) {
                const int code = WSAGetLastError();
                // Nothing there, a peer's port-unreachable report or an oversize datagram: go on.
                if (code == WSAEWOULDBLOCK || code == WSAECONNRESET || code == WSAEMSGSIZE)
                    continue;
                failed = true;
                break;
            }
            try {
                receive_datagram(ntohl(from.sin_addr.s_addr),
                                 std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(got)));
            } catch (...) {
                // A failed flush or a failing callback reaches no caller here; the next pass goes on.
            }
        }
        close_ping_socket();
        if (failed && m_running) {
            const DWORD delay = std::max<DWORD>(m_file.retry_delay(), 1);
            lock.unlock();
            WaitForSingleObject(m_ping_wake, delay);
            lock.lock();
        }
    }
}

bool redundancy_link::open_ping_socket() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    const sockaddr_in local = address_of(m_options.bind_address, m_options.ping_port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
        WSAEventSelect(s, m_socket_event, FD_READ) == SOCKET_ERROR) {
        closesocket(s);
        return false;
    }
    m_socket = s;
    return true;
}

void redundancy_link::close_ping_socket() noexcept {
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    WSAResetEvent(m_socket_event);
}

DWORD redundancy_link::run_scheduler() {
    for (;;) {
        const std::size_t count = m_file.peer_count();
        if (count == 0)
            return INFINITE;
        const std::int64_t now = performance_counter_now();
        for (std::size_t i = 0; i < count; ++i) {
            const peer_entry peer = m_file.peer(i);
            if (peer.deadline() < now)
                send_status(peer, now);
        }
        std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < count; ++i)
            earliest = std::min(earliest, m_file.peer(i).deadline());
        if (earliest > now) {
            // Rounded up, so that the wait never ends before the deadline.
            const __int128 ms =
                (static_cast<__int128>(earliest - now) * 1000 + m_frequency - 1) / m_frequency;
            return static_cast<DWORD>(std::min<__int128>(ms, INFINITE - 1));
        }
    }
}

void redundancy_link::send_status(peer_entry peer, std::int64_t now) {
    if (peer.awaiting()) {
        peer.set_missed(peer.missed() + 1);
        if (peer.missed() >= m_file.retry_count() && peer.connected()) {
            peer.set_connected(false);
            lost_peer_rule(peer);
        }
    }
    const std::vector<std::byte> message = make_status_message(m_file.status_payload());
    const sockaddr_in to = address_of(peer.address(), m_options.ping_port);
    // A peer that cannot be reached counts as one that does not answer; it must not keep the status
    // messages from the peers after it, so the pass goes on.
    sendto(m_socket, reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    peer.set_awaiting(true);
    peer.set_deadline(
        ticks_after(now, 2 * static_cast<std::uint64_t>(std::max<DWORD>(m_file.retry_delay(), 1))));
}

void redundancy_link::receive_datagram(std::uint32_t from, std::span<const std::byte> datagram) {
    const std::optional<std::uint32_t> type = message_type(datagram);
    if (!type)
        return;
    const std::ptrdiff_t index = m_file.find_peer(from);
    if (index < 0)
        return;
    if (*type == status_message_type)
        receive_status(static_cast<std::size_t>(index), datagram.subspan(message_header_size));
    else if (*type == updates_message_type)
        receive_updates(static_cast<std::size_t>(index), datagram);
}

void redundancy_link::receive_status(std::size_t index, std::span<const std::byte> payload) {
    const std::int64_t now = performance_counter_now();
    if (payload.size() != status_payload_size)
        return;
    const std::span<const std::byte, status_payload_size> fixed(payload.data(), status_payload_size);
    const peer_entry peer = m_file.peer(index);
    // Refused as a whole, as if it had not come: it neither answers a status message nor changes the
    // peer's picture, so it cannot demote an active server or hold off a takeover.
    if (const char16_t* why = impossible_status(fixed)) {
        if (m_refusals.admit(peer.address()))
            trace(u"Redundancy: refused a status message from " + dotted_address(peer.address()) + u": " +
                  why + u".\n");
        return;
    }
    const bool was_connected = peer.connected();
    const std::uint32_t old_state = peer.state();
    if (!was_connected) {
        peer.set_connected(true);
        peer.set_payload(fixed);
        peer_connected_rule(peer);
    }
    peer.set_payload(fixed);
    peer.set_next_to_send(peer.sequence());
    peer.set_missed(0);
    peer.set_awaiting(false);
    peer.set_deadline(ticks_after(now, std::max<DWORD>(m_file.retry_delay(), 1)));
    if (was_connected && peer.state() != old_state)
        peer_changed_rule(peer);
}

void redundancy_link::peer_connected_rule(peer_entry peer) {
    if (peer.state() == state_bits_active && m_file.was_active()) {
        m_file.set_was_active(false);
        m_file.flush();
    }
    contention_rule();
    resumption_rule();
    status_changed();
}

void redundancy_link::peer_changed_rule(peer_entry peer) {
    if (peer.state() == state_bits_active && m_file.was_active()) {
        m_file.set_was_active(false);
        m_file.flush();
    }
    contention_rule();
    status_changed();
}

void redundancy_link::contention_rule() {
    if (m_file.local_state() != state_bits_active)
        return;
    for (std::size_t i = 0, count = m_file.peer_count(); i < count; ++i) {
        if (m_file.peer(i).state() != state_bits_standby) {
            if (on_deactivate_request)
                on_deactivate_request(SERVICE_DEACTIVATE_AUTOMATIC_SWITCH);
            return;
        }
    }
}

void redundancy_link::lost_peer_rule(peer_entry lost) {
    if (lost.state() == state_bits_active && m_file.local_state() == state_bits_standby) {
        const std::int32_t local = as_signed(m_file.priority());
        bool take_over = true;
        for (std::size_t i = 0, count = m_file.peer_count(); i < count; ++i) {
            const peer_entry peer = m_file.peer(i);
            if (peer.connected() &&
                (peer.state() != state_bits_standby || as_signed(peer.priority()) < local))
                take_over = false;
        }
        if (take_over && on_activate_request)
            on_activate_request(SERVICE_DEACTIVATE_AUTOMATIC_SWITCH);
    }
    lost.set_state(state_bits_standby);
    status_changed();
}

void redundancy_link::trace(const std::u16string& text) {
    if (on_trace)
        on_trace(text);
    else
        OutputDebugStringW(text.c_str());
}

void redundancy_link::status_changed() {
    if (on_status_changed)
        on_status_changed();
}

// ---- redundant updates: the active side

void redundancy_link::append_update(const CLSID& module, std::span<const std::byte> data) {
    if (data.size() > max_update_data)
        throw update_too_large(data.size());
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    if (m_file.local_state() != state_bits_active)
        throw not_active_source{};
    if (!m_queue.all_applied())
        throw active_out_of_sync{};
    append_locked({module, std::vector<std::byte>(data.begin(), data.end())});
}

void redundancy_link::append_locked(redundant_update update) {
    // The next update is numbered by the state file; a queue that does not end there starts anew.
    if (m_queue.end() != m_file.sequence()) {
        m_queue.clear(m_file.sequence());
        ++m_queue_generation;
    }
    m_queue.trim(max_queued_updates - 1);
    m_queue.push_applied(std::move(update));
    m_file.set_sequence(m_queue.end());
    m_file.flush();
    SetEvent(m_ping_wake);
}

void redundancy_link::replication_step() {
    if (m_file.local_state() != state_bits_active)
        return;
    const std::uint64_t first = m_queue.first();
    const bool marker_first = !m_queue.empty() && m_queue.front().is_reset_marker();
    std::uint64_t keep_from = m_file.sequence();
    const std::size_t count = m_file.peer_count();
    for (std::size_t i = 0; i < count; ++i) {
        const peer_entry peer = m_file.peer(i);
        std::uint64_t reported = peer.sequence();
        // A connected peer still below a synchronisation's marker needs the marker: its last status may
        // simply predate the synchronisation.
        if (marker_first && peer.connected() && reported < first)
            reported = first;
        if (reported >= first && reported < keep_from)
            keep_from = reported;
    }
    bool more = false;
    for (std::size_t i = 0; i < count; ++i) {
        const peer_entry peer = m_file.peer(i);
        if (!peer.connected())
            continue;
        const std::uint64_t next = peer.next_to_send();
        if (!m_queue.empty() && m_queue.front().is_reset_marker()) {
            if (next < first || next > m_queue.end())
                peer.set_next_to_send(first);
        } else if (next < first || next >= m_queue.end()) {
            continue;
        }
        if (peer.next_to_send() < m_queue.end() && send_updates(peer) && peer.next_to_send() < m_queue.end())
            more = true;
    }
    m_queue.free_before(keep_from);
    // One message per peer and pass; another pass follows at once while a peer has more to receive.
    if (more)
        SetEvent(m_ping_wake);
}

bool redundancy_link::send_updates(peer_entry peer) {
    const std::uint64_t first = peer.next_to_send();
    std::uint32_t carried = 0;
    const std::vector<std::byte> message = make_updates_message(
        first,
        [&](std::uint32_t i) -> const redundant_update* {
            const std::uint64_t number = first + i;
            return number < m_queue.end() ? &m_queue.at(number) : nullptr;
        },
        carried);
    if (carried == 0)
        return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(m_socket, &writable);
    const timeval wait{0, 100000};
    if (select(0, nullptr, &writable, nullptr, &wait) <= 0)
        return false;
    const sockaddr_in to = address_of(peer.address(), m_options.ping_port);
    if (sendto(m_socket, reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
        return false;
    peer.set_next_to_send(first + carried);
    return true;
}

std::uint64_t redundancy_link::synchronisation_written(std::uint64_t stream_sequence) {
    std::lock_guard guard(m_lock);
    if (m_file.local_state() != state_bits_active)
        throw not_active_source{};
    m_queue.clear(stream_sequence);
    ++m_queue_generation;
    m_file.set_sequence(stream_sequence);
    append_locked({});
    return ++m_sync_generation;
}

// ---- redundant updates: the standby side

void redundancy_link::receive_updates(std::size_t index, std::span<const std::byte> datagram) {
    m_file.peer(index).set_awaiting(false);
    if (m_file.local_state() != state_bits_standby)
        return;
    const std::optional<updates_message> message = parse_updates_message(datagram);
    if (!message)
        return;
    const std::vector<redundant_update>& records = message->records;
    for (std::size_t i = records.size(); i-- > 0;) {
        if (records[i].is_reset_marker()) {
            const std::uint64_t marker = message->first + i;
            if (m_last_marker == marker && m_queue.next_number() > marker)
                break; // restored already
            m_last_marker = marker;
            m_queue.clear(marker);
            ++m_queue_generation;
            m_file.set_sequence(marker);
            m_file.flush();
            break;
        }
    }
    // The queue's end is the next number this server expects to receive.
    if (m_queue.end() < message->first || records.empty())
        return;
    bool appended = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (message->first + i < m_queue.end())
            continue;
        // A full queue takes nothing more, as after a gap: the status messages go on advertising the
        // number applied, from which the active server resends once the applier has made room (or a
        // synchronisation brings this server back when the active server no longer holds them).
        m_queue.trim(max_queued_updates - 1);
        if (m_queue.size() >= max_queued_updates)
            break;
        m_queue.push(records[i]);
        appended = true;
    }
    if (appended) {
        SetEvent(m_applier_wake);
        ResetEvent(m_drained);
    }
}

void redundancy_link::applier_thread() {
    lock_type lock(m_lock);
    while (m_running) {
        while (m_running && !m_queue.all_applied()) {
            const redundant_update& next = m_queue.next();
            if (next.is_reset_marker()) {
                SetEvent(m_marker_reached);
                break;
            }
            const redundant_update update = next;
            const std::uint64_t generation = m_queue_generation;
            module_host* host = m_host;
            lock.unlock();
            if (host)
                host->apply_redundant_update(update.module, update.data);
            lock.lock();
            // A reset of the queue while the module worked leaves nothing to advance.
            if (generation != m_queue_generation)
                continue;
            m_queue.advance();
            m_file.set_sequence(m_queue.next_number());
            try {
                m_file.flush();
            } catch (...) {
                // The next flush writes the number again.
            }
            m_queue.trim(max_queued_updates);
        }
        SetEvent(m_drained);
        lock.unlock();
        WaitForSingleObject(m_applier_wake, INFINITE);
        lock.lock();
    }
}

bool redundancy_link::is_stale_synchronisation(std::uint64_t stream_sequence) const {
    std::lock_guard guard(m_lock);
    return stream_sequence < m_queue.next_number();
}

void redundancy_link::realign_after_restore(std::uint64_t stream_sequence) {
    std::lock_guard guard(m_lock);
    const std::uint64_t s = stream_sequence;
    if (s < m_queue.next_number()) {
        m_queue.clear(s + 1);
    } else if (s == m_queue.next_number()) {
        if (m_queue.all_applied())
            m_queue.clear(s + 1);
        else
            m_queue.advance(); // past the reset marker
    } else {
        while (!m_queue.all_applied() && m_queue.next_number() < s)
            m_queue.advance();
        if (m_queue.all_applied())
            m_queue.clear(s + 1);
        else
            m_queue.advance();
    }
    m_queue.free_before(m_queue.next_number());
    ++m_queue_generation;
    m_file.set_sequence(m_queue.next_number());
    m_file.flush();
    SetEvent(m_applier_wake);
    ResetEvent(m_marker_reached);
    if (m_queue.all_applied())
        SetEvent(m_drained);
    else
        ResetEvent(m_drained);
}

bool redundancy_link::wait_for_restore(HANDLE activation_mutex) const {
    // A wait for all cannot also watch the closing event; short rounds let it be seen.
    HANDLE both[] = {activation_mutex, m_marker_reached};
    const ULONGLONG end = GetTickCount64() + m_options.sync_timeout;
    for (;;) {
        if (WaitForSingleObject(m_closing, 0) == WAIT_OBJECT_0)
            return false;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            throw win32::error(ERROR_TIMEOUT);
        const DWORD result =
            WaitForMultipleObjects(2, both, TRUE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 200)));
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0 || result == WAIT_ABANDONED_0 + 1)
            return true;
        if (result == WAIT_FAILED)
            win32::raise(GetLastError());
    }
}

} // namespace ryn
