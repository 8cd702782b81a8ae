#include <redundancy/redundancy_link.h>

#include <foundation/win32/error.h>
#include <win/error.h>
#include <win/synch.h>

#include <algorithm>

namespace ryn {

void too_many_peers::write_message(io::text::write_range& out) const noexcept {
    out.write("Too many redundancy peers: ");
    out.write(given);
    out.write(" addresses were given, the peer table holds ");
    out.write(static_cast<std::uint32_t>(max_peers));
    out.write(".");
}

redundancy_link::redundancy_link() {
    // Nothing waits to be applied until updates arrive.
    m_drained = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!m_drained)
        throw win32::error(GetLastError());
}

redundancy_link::~redundancy_link() {
    // Ping machinery: stop the ping and applier threads here once they exist.
    CloseHandle(m_drained);
}

void redundancy_link::map_state_file(const std::filesystem::path& file) {
    std::lock_guard guard(m_lock);
    m_file.open(file);
}

void redundancy_link::start() {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    // Every update counter starts at the state file's sequence number.
    const std::uint64_t sequence = m_file.sequence();
    m_oldest = sequence;
    m_next_to_apply = sequence;
    for (std::size_t i = 0, count = m_file.peer_count(); i < count; ++i)
        m_file.peer(i).set_next_to_send(sequence);

    if (m_file.enabled())
        start_ping_machinery();
    resumption_rule();
}

server_state redundancy_link::local_state() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    return static_cast<server_state>(m_file.local_state());
}

bool redundancy_link::was_active() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    return m_file.was_active();
}

std::vector<peer_status> redundancy_link::peers() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    std::vector<peer_status> result;
    const std::size_t count = m_file.peer_count();
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const peer_entry entry = m_file.peer(i);
        result.push_back({entry.address(), entry.connected(), static_cast<server_state>(entry.state())});
    }
    return result;
}

redundancy_settings redundancy_link::settings() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    redundancy_settings result;
    result.enabled = m_file.enabled();
    result.auto_activate = m_file.auto_activate();
    result.auto_synchronize = m_file.auto_synchronize();
    result.sync_hour = m_file.sync_hour();
    result.sync_minute = m_file.sync_minute();
    result.priority = m_file.priority();
    result.retry_count = m_file.retry_count();
    result.retry_delay = m_file.retry_delay();
    const std::size_t count = m_file.peer_count();
    result.addresses.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.addresses.push_back(m_file.peer(i).address());
    return result;
}

std::uint64_t redundancy_link::sequence() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    return m_file.sequence();
}

void redundancy_link::set_local_state(server_state state, bool was_active) {
    // State 3 is never written: it only stands for "unknown" when read.
    if (state == server_state::unknown)
        throw not_expected{};
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    const bool flag_changed = m_file.was_active() != was_active;
    m_file.set_local_state(static_cast<std::uint32_t>(state));
    m_file.set_was_active(was_active);
    if (flag_changed)
        m_file.flush();
}

bool redundancy_link::clear_contention() {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    if (m_file.local_state() != state_bits_contention)
        return false;
    const bool flag_changed = m_file.was_active();
    m_file.set_local_state(state_bits_standby);
    m_file.set_was_active(false);
    if (flag_changed)
        m_file.flush();
    return true;
}

void redundancy_link::write_settings(const redundancy_settings& settings) {
    // The table holds max_peers entries; a longer list is refused before anything changes, so that no
    // address is silently dropped.
    if (settings.addresses.size() > max_peers)
        throw too_many_peers(
            static_cast<std::uint32_t>(std::min<std::size_t>(settings.addresses.size(), 0xFFFFFFFF)));

    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    const bool was_enabled = m_file.enabled();
    m_file.set_enabled(settings.enabled);
    m_file.set_auto_activate(settings.auto_activate);
    m_file.set_auto_synchronize(settings.auto_synchronize);
    m_file.set_sync_hour(settings.sync_hour);
    m_file.set_sync_minute(settings.sync_minute);
    m_file.set_priority(settings.priority);
    m_file.set_retry_count(settings.retry_count);
    m_file.set_retry_delay(settings.retry_delay);

    const auto& wanted = settings.addresses;
    for (std::size_t i = 0; i < m_file.peer_count();) {
        if (std::find(wanted.begin(), wanted.end(), m_file.peer(i).address()) == wanted.end())
            m_file.remove_peer(i);
        else
            ++i;
    }
    const std::int64_t now = performance_counter_now();
    for (std::uint32_t address : wanted)
        if (m_file.find_peer(address) < 0)
            m_file.append_peer(address, now); // cannot be full: every entry left is one of the wanted ones
    m_file.flush();

    if (settings.enabled == was_enabled) {
        // Ping machinery: wake the ping thread so that the new settings take effect at its next pass.
    } else if (settings.enabled) {
        start_ping_machinery();
    } else {
        stop_ping_machinery();
    }
}

void redundancy_link::flush() const {
    std::lock_guard guard(m_lock);
    m_file.flush();
}

bool redundancy_link::ping_running() const {
    std::lock_guard guard(m_lock);
    return m_running;
}

void redundancy_link::start_ping_machinery() {
    if (m_running)
        throw ping_pong_already_started{};
    m_running = true;
    // Nothing is queued yet, so nothing waits to be applied.
    SetEvent(m_drained);
    // Ping machinery: signal the wake events of the ping thread and the applier, set or reset the drained
    // event by the update queue, and start both threads.
}

void redundancy_link::stop_ping_machinery() {
    if (!m_running)
        throw ping_pong_not_started{};
    m_running = false;
    // Ping machinery: signal both wake events, release the lock, wait for both threads to end and take
    // the lock again.
}

void redundancy_link::resumption_rule() {
    if (!m_file.auto_activate() || m_file.local_state() != state_bits_standby || !m_file.was_active())
        return;
    for (std::size_t i = 0, count = m_file.peer_count(); i < count; ++i) {
        const peer_entry entry = m_file.peer(i);
        if (!entry.connected() || entry.state() != state_bits_standby || entry.was_active())
            return;
    }
    if (on_activate_request)
        on_activate_request(SERVICE_DEACTIVATE_SHUTDOWN);
}

} // namespace ryn
