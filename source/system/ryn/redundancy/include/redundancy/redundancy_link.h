// The server's one redundancy link: the lock, the state file, the local state and the peer table, the
// redundancy settings, the ping thread that exchanges status messages with the peers and carries the
// redundant updates, the applier thread of a standby, and the full synchronisation over TCP. The rules ask
// the object service (through the callbacks and the module_host) to activate or deactivate the server,
// apply updates and write or restore synchronisation streams.
//
// The lock is a plain recursive mutex. The threads that hold it are not raised to time-critical priority:
// that needs privileges a Linux service does not have, and nothing here depends on it. The ping and
// applier threads hold it except while they wait or call the host.
//
//     ryn::redundancy_link link;                 // or link(options) for other addresses and ports
//     link.map_state_file(data_folder / "state");
//     link.on_activate_request = [&](SERVICE_DEACTIVATE_REASON r) { queue_activation(r); };
//     link.set_host(&object_service);
//     link.start_sync_listener();                // before the first ping, so a peer may synchronise at once
//     link.start();
#pragma once

#include <redundancy/state_file.h>
#include <redundancy/update_queue.h>

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>
#include <modulekit/sender_budget.h>
#include <modulekit/server_interfaces.h>
#include <win/objidl.h>
#include <win/time.h>
#include <win/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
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

// An update appended while the local state is not active.
struct not_active_source : static_error_impl<not_active_source> {
    static constexpr const WCHAR* text = u"unexpected source of redundant updates while not active!";
};

// An update appended on an active server that has received updates it has not applied yet.
struct active_out_of_sync : static_error_impl<active_out_of_sync> {
    static constexpr const WCHAR* text = u"active system out of sync!";
};

// An update whose data cannot travel in one updates message; it is refused before it is queued, since no
// peer could ever receive it and the updates behind it would wait for ever.
struct update_too_large : error_impl<update_too_large> {
    explicit update_too_large(std::size_t given_size) : given(given_size) {}

    void write_message(io::text::write_range& out) const noexcept;

    std::size_t given;
};

// Starting the synchronisation listener while its socket is open.
struct sync_listener_running : static_error_impl<sync_listener_running> {
    static constexpr const WCHAR* text = u"socket not closed";
};

// An incoming synchronisation that announces more bytes than the link accepts.
struct sync_too_large : error_impl<sync_too_large> {
    sync_too_large(std::uint64_t given_size, std::uint64_t limit_size)
        : given(given_size), limit(limit_size) {}

    void write_message(io::text::write_range& out) const noexcept;

    std::uint64_t given;
    std::uint64_t limit;
};

// An incoming synchronisation that announces more bytes than the temporary folder has free.
struct sync_no_space : error_impl<sync_no_space> {
    sync_no_space(std::uint64_t given_size, std::uint64_t free_size) : given(given_size), free(free_size) {}

    void write_message(io::text::write_range& out) const noexcept;

    std::uint64_t given;
    std::uint64_t free;
};

// An outgoing synchronisation that went through, after which the peer went on reporting a number that
// does not pass the synchronisation's reset marker: it did not restore the stream.
struct sync_not_restored : static_error_impl<sync_not_restored> {
    static constexpr const WCHAR* text = u"The peer did not restore the synchronization it was sent.";
};

// A transfer whose connection closed before all its bytes had come.
struct transfer_cut : static_error_impl<transfer_cut> {
    static constexpr const WCHAR* text = u"The connection closed before the transfer was complete.";
};

// A port option above 65,535.
struct port_out_of_range : error_impl<port_out_of_range> {
    explicit port_out_of_range(std::uint32_t given_port) : given(given_port) {}

    void write_message(io::text::write_range& out) const noexcept;

    std::uint32_t given;
};

// Where the link listens and how it guards incoming synchronisations. Production uses the defaults; tests
// run several links in one process on their own loopback addresses and ports.
struct link_options {
    std::uint32_t bind_address = 0;  // IPv4, first octet in the most significant byte; 0 is any address
    std::uint32_t ping_port = 49167; // UDP, where the link listens and where it sends to its peers
    std::uint32_t sync_port = 57358; // TCP, likewise
    // An incoming synchronisation announcing more bytes than this is refused before anything is written.
    std::uint64_t max_sync_size = std::uint64_t{4} << 30;
    // Each receive and send of a synchronisation transfer fails after this many milliseconds of silence.
    std::uint32_t sync_timeout = 60000;
    // Where the synchronisation files are made; empty: the system's temporary folder.
    std::filesystem::path temp_folder;
};

enum class sync_direction { outgoing, incoming };

// What the object service does for the link. The link calls these without its lock, from its own
// threads (the applier, the synchronisation transfers) or from synchronize().
class module_host {
public:
    // Applies one update to the module with that CLSID (IServiceRedundancy::ApplyRedundantUpdate). A
    // module that is unknown or lacks the interface, and the call's result, are ignored.
    virtual void apply_redundant_update(const CLSID& module, std::span<const std::byte> data) noexcept = 0;

    // Writes a synchronisation stream into `stream`: with the synchronising flag set, the backup of all
    // modules with System 1, which begins with the 8-byte sequence number S (redundancy_link::sequence()
    // read inside the flow). After the stream is written and while still inside the flow (before the
    // modules are reactivated) it calls written(S); when that throws, the flow fails with that error.
    virtual void write_synchronisation(IStream* stream,
                                       const std::function<void(std::uint64_t)>& written) = 0;

    // Restores from a received stream: takes the activation mutex together with marker_reached_event()
    // (redundancy_link::wait_for_restore), sets the synchronising flag, reads S; when
    // is_stale_synchronisation(S) drops the stream without further effect; otherwise restores the modules
    // and calls realign_after_restore(S). Throws on failure (the link reports it).
    virtual void restore_synchronisation(IStream* stream) = 0;

    // A synchronisation transfer failed: fire OnSendSyncFailed / OnRecvSyncFailed with the peer's address
    // (dotted) and the error text, and write sync_failure_record(...) to the event log as an error.
    virtual void synchronisation_failed(sync_direction direction, const std::u16string& address,
                                        const std::u16string& error) noexcept = 0;

protected:
    ~module_host() = default;
};

// The event-log text of a failed transfer: "Outgoing synchronization failed.\nDestination: %s\nError: %s"
// or "Incoming synchronization failed.\nSource: %s\nError: %s".
std::u16string sync_failure_record(sync_direction direction, const std::u16string& address,
                                   const std::u16string& error);

// An IPv4 address (first octet in the most significant byte) in dotted form.
std::u16string dotted_address(std::uint32_t address);

// The milliseconds from `now_utc` to the next SyncHour:SyncMinute:00 UTC (a full day when it is that
// moment now), for timer 1 of the daily synchronisation. The second form reads the system clock.
std::uint32_t daily_sync_delay(std::uint32_t hour, std::uint32_t minute, const SYSTEMTIME& now_utc) noexcept;
std::uint32_t daily_sync_delay(std::uint32_t hour, std::uint32_t minute) noexcept;

// The update counters, for diagnostics and tests.
struct update_counters {
    std::uint64_t sequence;      // the state file's number: updates made (active) or applied (standby)
    std::uint64_t oldest;        // B, the number of the oldest queued update
    std::uint64_t next_to_apply; // N
    std::uint64_t received;      // the number of the next update a standby expects to receive
    std::size_t queued;
    bool all_applied;
};

class redundancy_link {
public:
    // Throws port_out_of_range for a port option above 65,535.
    explicit redundancy_link(link_options options = {});
    redundancy_link(const redundancy_link&) = delete;
    redundancy_link& operator=(const redundancy_link&) = delete;
    // Stops the link (stop()) and frees its handles.
    ~redundancy_link();

    // Stops the ping machinery and the listener, ends the running transfers and waits until every thread of
    // the link has ended. For the end of the process: the link takes no new transfer and does not start
    // again after it.
    void stop() noexcept;

    // Start-up: opens and maps the state file, resetting the peer entries and the local state. Throws
    // win32::error when the file cannot be opened, sized, mapped or flushed.
    void map_state_file(const std::filesystem::path& file);

    // Start-up, after map_state_file and after the callbacks and the host are set: loads the update
    // counters from the state file, starts the ping machinery when Enabled is set, then runs the
    // resumption rule.
    void start();

    // Called under the lock where work must be handed to the thread pool; the object service queues a work
    // item that does the rest without the lock. Unset callbacks are skipped.
    std::function<void(SERVICE_DEACTIVATE_REASON)> on_activate_request;
    std::function<void(SERVICE_DEACTIVATE_REASON)> on_deactivate_request;
    std::function<void()> on_status_changed;
    // One trace line (ending with a line feed), e.g. for a refused status message; unset: the debugger
    // output.
    std::function<void(const std::u16string&)> on_trace;

    // The object service; set before start() and kept for the life of the link.
    void set_host(module_host* host);

    // Readers, each under the lock.
    server_state local_state() const;
    bool was_active() const;
    std::vector<peer_status> peers() const; // table order
    redundancy_settings settings() const;   // addresses in table order
    std::uint64_t sequence() const;
    update_counters counters() const;

    // Activation and deactivation: writes the state bits and the was-active flag; flushes when the flag
    // changed.
    void set_local_state(server_state state, bool was_active);
    // From contention to standby with the was-active flag cleared (flushed when it was set); false, and
    // nothing changed, when the local state is not contention.
    bool clear_contention();

    // Stores the settings and reconciles the peer table with the address list (removed addresses leave,
    // new ones are appended, order kept). More than max_peers addresses: too_many_peers, nothing written.
    // Enabled switched on starts the ping machinery, switched off stops it, unchanged wakes the ping
    // thread. Flushes the state file. Not to be called while holding mutex().
    void write_settings(const redundancy_settings& settings);

    // Writes the state file back (win32::error on failure).
    void flush() const;

    // A module's redundant update on the active server (SendRedundantUpdate): numbered, queued and sent to
    // the standby peers. not_active_source, active_out_of_sync or update_too_large; nothing is queued then.
    void append_update(const CLSID& module, std::span<const std::byte> data);

    // Outgoing full synchronisation (IObjectService::Synchronize): the host writes the stream into a
    // private temporary file, which is then sent to every connected peer when Enabled is set and removed
    // when the last transfer ends. Errors of the writing are thrown; those of the transfers go to the host,
    // one record per failed attempt. A failed transfer is tried again, at most RetryCount times, after
    // 2 x RetryDelay, doubling up to 64 x RetryDelay; so is one the peer took without restoring it (its
    // status does not pass the reset marker within the transfer's time-out). The attempts end early when
    // the peer has restored the stream, has left the table, a newer synchronisation was made, this
    // server is no longer active or the link stops.
    void synchronize();

    // For the host's restore: whether a stream with number S is stale (below N), and the realignment of the
    // queue and counters after a restore of a stream with number S.
    bool is_stale_synchronisation(std::uint64_t stream_sequence) const;
    void realign_after_restore(std::uint64_t stream_sequence);

    // Waits until the activation mutex and marker_reached_event() are both acquired; the caller then owns
    // the mutex. False when the link is being destroyed first; win32::error ERROR_TIMEOUT when they are not
    // both had within the transfer's time-out (the reset marker of that synchronisation never came).
    bool wait_for_restore(HANDLE activation_mutex) const;

    // The synchronisation listener on the sync port: started before the ping machinery; fails with
    // sync_listener_running when it runs. Accepts only configured peers while Enabled is set.
    void start_sync_listener();
    void stop_sync_listener();

    // Manual-reset event, set while no received update waits to be applied. Activation waits on it. The
    // link keeps the handle.
    HANDLE drained_event() const noexcept { return m_drained; }
    // Manual-reset event, set while the applier waits at a reset marker for its synchronisation.
    HANDLE marker_reached_event() const noexcept { return m_marker_reached; }

    // Whether the ping machinery runs.
    bool ping_running() const;

    // The lock, for a caller that needs several reads or a read and a change as one step.
    std::recursive_mutex& mutex() const noexcept { return m_lock; }
    // The state file itself; hold mutex() while using it.
    state_file& file() noexcept { return m_file; }

    const link_options& options() const noexcept { return m_options; }

private:
    using lock_type = std::unique_lock<std::recursive_mutex>;
    class tracked_socket;

    void release_resources() noexcept;
    void start_ping_machinery();
    void stop_ping_machinery();
    void resumption_rule();

    // Ping thread (ping_machinery.cpp).
    void ping_thread();
    bool open_ping_socket();
    void close_ping_socket() noexcept;
    DWORD run_scheduler(); // throws win32::error when a send fails
    void send_status(peer_entry peer, std::int64_t now);
    void receive_datagram(std::uint32_t from, std::span<const std::byte> datagram);
    void receive_status(std::size_t index, std::span<const std::byte> payload);
    void trace(const std::u16string& text);
    void receive_updates(std::size_t index, std::span<const std::byte> datagram);
    void peer_connected_rule(peer_entry peer);
    void peer_changed_rule(peer_entry peer);
    void contention_rule();
    void lost_peer_rule(peer_entry lost);
    void status_changed();
    void replication_step();
    bool send_updates(peer_entry peer);
    std::int64_t ticks_after(std::int64_t now, std::uint64_t milliseconds) const noexcept;
    void applier_thread();
    void append_locked(redundant_update update);
    std::uint64_t synchronisation_written(std::uint64_t stream_sequence); // its generation

    // Synchronisation transfers (sync_transfer.cpp).
    void listener_thread();
    void accept_connections();
    void run_transfer(std::function<void()> body);
    enum class delivery { needed, restored, moot };
    void sync_sender(std::uint32_t address, HANDLE file, std::uint64_t marker, std::uint64_t generation);
    void send_synchronisation(std::uint32_t address, HANDLE file);
    delivery delivery_state(std::uint32_t address, std::uint64_t marker, std::uint64_t generation) const;
    bool closing(DWORD wait_ms) const noexcept;
    std::u16string make_temp_file(const WCHAR* prefix) const;
    std::uint64_t free_temporary_space() const;
    void sync_receiver(UINT_PTR socket, std::uint32_t address);
    void report_failure(sync_direction direction, std::uint32_t address, const error& e) noexcept;
    void track_socket(UINT_PTR s);
    void untrack_socket(UINT_PTR s) noexcept;

    link_options m_options;
    mutable std::recursive_mutex m_lock;
    state_file m_file;
    module_host* m_host = nullptr;
    bool m_winsock = false;

    bool m_running = false;
    bool m_stopped = false; // by stop(): nothing starts again
    std::thread m_ping_thread;
    std::thread m_applier_thread;
    HANDLE m_ping_wake = nullptr;    // auto-reset
    HANDLE m_applier_wake = nullptr; // auto-reset
    HANDLE m_socket_event = nullptr; // manual-reset, the ping socket's read events
    UINT_PTR m_socket;               // the ping socket, or invalid
    std::int64_t m_frequency = 1;

    HANDLE m_drained = nullptr;
    HANDLE m_marker_reached = nullptr;
    // The queue's first number is B, the number at its position is N (the next update to apply), its end
    // the number of the next update a standby expects to receive. The state file carries N, so that a
    // standby never advertises updates it holds but has not applied.
    update_queue m_queue;
    // The number of the last reset marker this standby acted on. The active server resends from the number
    // applied, so a marker can come again after its synchronisation was restored; acting on it again would
    // put the standby back at the marker to wait for a synchronisation that never comes.
    std::optional<std::uint64_t> m_last_marker;
    // Counts resets of the queue, so that the applier notices one that happened while it called the host.
    std::uint64_t m_queue_generation = 0;
    // Counts outgoing synchronisations; the transfers of an older one stop trying again.
    std::uint64_t m_sync_generation = 0;

    // Synchronisation listener and transfers.
    UINT_PTR m_listen_socket;
    HANDLE m_listener_stop = nullptr; // manual-reset
    HANDLE m_accept_event = nullptr;  // the listening socket's accept events
    HANDLE m_closing = nullptr;       // manual-reset, set when the link goes
    std::thread m_listener_thread;
    std::mutex m_transfers_lock;
    std::condition_variable m_transfers_done;
    std::size_t m_transfers = 0;
    // The sockets of running transfers, shut down when the link goes so that no transfer waits out its
    // time-out.
    std::vector<UINT_PTR> m_transfer_sockets;
    bool m_transfers_closing = false;
    // An incoming synchronisation is being received or restored (under m_lock): a second is refused.
    bool m_receiving = false;
    // The trace lines of refused status messages, per peer address; counted beyond the bound, and the
    // counts traced when a window ends or the ping machinery stops.
    modulekit::sender_budget m_refusals;
};

} // namespace ryn
