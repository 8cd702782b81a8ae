// The server's one redundancy link: the lock, the state file, the local state and the peer table, the
// redundancy settings, and the rules that ask the object service to activate or deactivate the server.
//
// The lock is a plain recursive mutex. The threads that hold it are not raised to time-critical priority:
// that needs privileges a Linux service does not have, and nothing here depends on it.
//
// The ping thread, the status messages, the redundant updates and the synchronisation are not built yet;
// the places where they plug in are marked "ping machinery".
//
//     ryn::redundancy_link link;
//     link.map_state_file(data_folder / "state");
//     link.on_activate_request = [&](SERVICE_DEACTIVATE_REASON r) { queue_activation(r); };
//     link.start();
#pragma once

#include <redundancy/state_file.h>

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>
#include <modulekit/server_interfaces.h>
#include <win/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace ryn {

enum class server_state : std::uint32_t { active = 0, standby = 1, contention = 2, unknown = 3 };

struct redundancy_settings {
    bool enabled = false;
    bool auto_activate = false;
    bool auto_synchronize = false;
    std::uint32_t sync_hour = 0;
    std::uint32_t sync_minute = 0;
    std::uint32_t priority = 0xFFFFFFFF;
    std::uint32_t retry_count = 5;
    std::uint32_t retry_delay = 1000;     // milliseconds
    std::vector<std::uint32_t> addresses; // IPv4, first octet in the most significant byte
};

struct peer_status {
    std::uint32_t address;
    bool connected;
    server_state state; // as last reported (standby after the peer was lost)
};

// Starting the ping machinery while it runs.
struct ping_pong_already_started : static_error_impl<ping_pong_already_started> {
    static constexpr const WCHAR* text = u"Redundancy ping process already started.";
};

// Stopping the ping machinery while it does not run.
struct ping_pong_not_started : static_error_impl<ping_pong_not_started> {
    static constexpr const WCHAR* text = u"Redundancy ping process not started.";
};

// A settings write with more peer addresses than the table holds.
struct too_many_peers : error_impl<too_many_peers> {
    explicit too_many_peers(std::uint32_t given_count) : given(given_count) {}

    void write_message(io::text::write_range& out) const noexcept;

    std::uint32_t given;
};

class redundancy_link {
public:
    redundancy_link();
    redundancy_link(const redundancy_link&) = delete;
    redundancy_link& operator=(const redundancy_link&) = delete;
    ~redundancy_link();

    // Start-up: opens and maps the state file, resetting the peer entries and the local state. Throws
    // win32::error when the file cannot be opened, sized, mapped or flushed.
    void map_state_file(const std::filesystem::path& file);

    // Start-up, after map_state_file and after the callbacks are set: loads the update counters from the
    // state file, starts the ping machinery when Enabled is set, then runs the resumption rule.
    void start();

    // Called under the lock where work must be handed to the thread pool; the object service queues a work
    // item that does the rest without the lock. Unset callbacks are skipped.
    std::function<void(SERVICE_DEACTIVATE_REASON)> on_activate_request;
    std::function<void(SERVICE_DEACTIVATE_REASON)> on_deactivate_request;
    std::function<void()> on_status_changed;

    // Readers, each under the lock.
    server_state local_state() const;
    bool was_active() const;
    std::vector<peer_status> peers() const; // table order
    redundancy_settings settings() const;   // addresses in table order
    std::uint64_t sequence() const;

    // Activation and deactivation: writes the state bits and the was-active flag; flushes when the flag
    // changed.
    void set_local_state(server_state state, bool was_active);
    // From contention to standby with the was-active flag cleared (flushed when it was set); false, and
    // nothing changed, when the local state is not contention.
    bool clear_contention();

    // Stores the settings and reconciles the peer table with the address list (removed addresses leave,
    // new ones are appended, order kept). More than max_peers addresses: too_many_peers, nothing written.
    // Enabled switched on starts the ping machinery, switched off stops it. Flushes the state file.
    void write_settings(const redundancy_settings& settings);

    // Writes the state file back (win32::error on failure).
    void flush() const;

    // Manual-reset event, set while no received update waits to be applied. Activation waits on it. The
    // link keeps the handle.
    HANDLE drained_event() const noexcept { return m_drained; }

    // Whether the ping machinery runs.
    bool ping_running() const;

    // The lock, for a caller that needs several reads or a read and a change as one step.
    std::recursive_mutex& mutex() const noexcept { return m_lock; }
    // The state file itself; hold mutex() while using it.
    state_file& file() noexcept { return m_file; }

private:
    void start_ping_machinery();
    void stop_ping_machinery();
    void resumption_rule();

    mutable std::recursive_mutex m_lock;
    state_file m_file;
    bool m_running = false;
    HANDLE m_drained = nullptr;
    // Update counters: the number of the oldest queued update and of the next update to apply.
    std::uint64_t m_oldest = 0;
    std::uint64_t m_next_to_apply = 0;
};

} // namespace ryn
