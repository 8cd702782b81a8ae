#include <redundancy/redundancy_link.h>

#include <foundation/win32/error.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <algorithm>

namespace ryn {

void too_many_peers::write_message(io::text::write_range& out) const noexcept {
    out.write("Too many redundancy peers: ");
    out.write(given);
    out.write(" addresses were given, the peer table holds ");
    out.write(static_cast<std::uint32_t>(max_peers));
    out.write(".");
}

void update_too_large::write_message(io::text::write_range& out) const noexcept {
    out.write("A redundant update of ");
    out.write(static_cast<std::uint32_t>(std::min<std::size_t>(given, 0xFFFFFFFF)));
    out.write(" bytes does not fit into one updates message; at most ");
    out.write(static_cast<std::uint32_t>(max_update_data));
    out.write(" bytes are allowed.");
}

void port_out_of_range::write_message(io::text::write_range& out) const noexcept {
    out.write("Port ");
    out.write(given);
    out.write(" is out of range; ports go up to 65535.");
}

namespace {

// Refused status messages traced per peer address and in all (32 peers at most) each minute.
constexpr modulekit::budget_settings refusal_bounds{10, 320, 60000};

std::u16string decimal(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

redundancy_link::redundancy_link(link_options options)
    : m_options(std::move(options)), m_socket(INVALID_SOCKET), m_listen_socket(INVALID_SOCKET),
      m_refusals(refusal_bounds,
                 {[](std::uint32_t sender, const modulekit::budget_settings& bounds) {
                      return u"Redundancy: refused status messages from " + dotted_address(sender) +
                             u" are traced at most " + decimal(bounds.per_sender) + u" per " +
                             decimal(bounds.window_ms) + u" ms; the rest are counted.\n";
                  },
                  [](const modulekit::budget_settings& bounds) {
                      return u"Redundancy: refused status messages are traced at most " +
                             decimal(bounds.in_all) + u" per " + decimal(bounds.window_ms) +
                             u" ms in all; the rest are counted.\n";
                  },
                  [](std::uint32_t sender, std::uint64_t suppressed) {
                      return u"Redundancy: " + decimal(suppressed) + u" refused status messages from " +
                             dotted_address(sender) + u" were not traced.\n";
                  },
                  [](std::uint64_t suppressed) {
                      return u"Redundancy: " + decimal(suppressed) +
                             u" refused status messages were not traced over the bound in all.\n";
                  }},
                 [this](const std::u16string& line) { trace(line); }) {
    for (std::uint32_t port : {m_options.ping_port, m_options.sync_port})
        if (port > 0xFFFF)
            throw port_out_of_range(port);

    // Undoes what was made when a later step fails.
    auto fail = [this](DWORD code) {
        release_resources();
        throw win32::error(code);
    };
    WSADATA data{};
    if (int code = WSAStartup(0x0202, &data); code != 0)
        fail(static_cast<DWORD>(code));
    m_winsock = true;
    // Nothing waits to be applied until updates arrive.
    m_drained = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_marker_reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_ping_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_applier_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_socket_event = WSACreateEvent();
    m_listener_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_accept_event = WSACreateEvent();
    if (!m_accept_event || !m_drained || !m_marker_reached || !m_ping_wake || !m_applier_wake ||
        !m_socket_event || !m_listener_stop || !m_closing)
        fail(GetLastError());
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    m_frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
}

redundancy_link::~redundancy_link() {
    stop();
    release_resources();
}

void redundancy_link::stop() noexcept {
    if (m_closing)
        SetEvent(m_closing);
    {
        lock_type lock(m_lock);
        m_stopped = true;
        if (m_running)
            stop_ping_machinery();
    }
    stop_sync_listener();
    {
        // Transfers watch m_closing in their waits; their sockets are shut down so that a blocked receive
        // or send ends now.
        std::unique_lock lock(m_transfers_lock);
        m_transfers_closing = true;
        for (UINT_PTR s : m_transfer_sockets)
            shutdown(s, SD_BOTH);
        m_transfers_done.wait(lock, [this] { return m_transfers == 0; });
    }
}

void redundancy_link::release_resources() noexcept {
    for (HANDLE* handle :
         {&m_drained, &m_marker_reached, &m_ping_wake, &m_applier_wake, &m_listener_stop, &m_closing}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
    for (HANDLE* handle : {&m_socket_event, &m_accept_event}) {
        if (*handle)
            WSACloseEvent(*handle);
        *handle = nullptr;
    }
    if (m_winsock)
        WSACleanup();
    m_winsock = false;
}

void redundancy_link::set_host(module_host* host) {
    std::lock_guard guard(m_lock);
    m_host = host;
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
    m_queue.clear(sequence);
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
        // The new settings take effect at the ping thread's next pass.
        if (m_running)
            SetEvent(m_ping_wake);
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

update_counters redundancy_link::counters() const {
    std::lock_guard guard(m_lock);
    if (!m_file.is_open())
        throw not_expected{};
    return {m_file.sequence(), m_queue.first(), m_queue.next_number(),
            m_queue.end(),     m_queue.size(),  m_queue.all_applied()};
}

void redundancy_link::start_ping_machinery() {
    if (m_running)
        throw ping_pong_already_started{};
    if (m_stopped)
        return;
    m_running = true;
    SetEvent(m_ping_wake);
    SetEvent(m_applier_wake);
    if (m_queue.all_applied())
        SetEvent(m_drained);
    else
        ResetEvent(m_drained);
    m_ping_thread = std::thread([this] { ping_thread(); });
    m_applier_thread = std::thread([this] { applier_thread(); });
}

void redundancy_link::stop_ping_machinery() {
    if (!m_running)
        throw ping_pong_not_started{};
    m_running = false;
    SetEvent(m_ping_wake);
    SetEvent(m_applier_wake);
    // The threads take the lock between their waits; the caller holds it once.
    m_lock.unlock();
    if (m_ping_thread.joinable())
        m_ping_thread.join();
    if (m_applier_thread.joinable())
        m_applier_thread.join();
    m_lock.lock();
    m_refusals.flush();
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
