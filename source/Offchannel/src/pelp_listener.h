// The out-of-band service's side of the switch-request protocol on UDP 49169 (any local address): one
// listener thread takes request datagrams; every distinct request (sender address, sender port, request
// id) becomes a requestor, whose items the manager switches as one remote switch on a pool work item. The
// requestor answers from a socket of its own: the 8-byte interim answer to a repeat while its switch runs,
// then the final answer, sent up to 3 times, each send followed by a wait for any datagram (status 4: once).
// The datagrams are those of the in-band service (`<inband/pelp.h>`).
//
// Requests come unauthenticated from anywhere, so requests in flight (requestors alive, each with a socket
// and, while answering, a pool thread) are bounded per sender address and in all: a new request beyond is
// answered at once from the listener's socket with every item failed (status 4) and holds nothing. And the
// event records of their failed switches are bounded:
// per sender address and in all, each window; the rest are counted and the count traced.
//
// Threading: the listener thread receives; switches settle items from their work items; final answers go
// from long work items. Requestors are shared: the map holds them weakly, each user holds a reference.
#pragma once

#include <modulekit/sender_budget.h>
#include <modulekit/socket_holder.h>

#include <win/types.h>
#include <win/winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace offchannel::pelp {

inline constexpr std::uint16_t default_port = 49169;

// Item states.
inline constexpr std::uint32_t item_pending = 1;
inline constexpr std::uint32_t item_under_way = 2;
inline constexpr std::uint32_t item_done = 3;
inline constexpr std::uint32_t item_failed = 5;

// Requestor states.
inline constexpr std::uint8_t state_new = 0;
inline constexpr std::uint8_t state_pending = 1;
inline constexpr std::uint8_t state_under_way = 2;
inline constexpr std::uint8_t state_done = 3;
inline constexpr std::uint8_t state_failed = 5;

inline constexpr std::uint16_t result_success = 0;
inline constexpr std::uint16_t result_failure = 16;

struct options {
    std::uint16_t port = default_port;
    // How long each send of a final answer waits for a datagram, on the timer library's clock while the
    // listener runs.
    DWORD answer_wait_ms = 5000;
    // Requests in flight at most per sender address and in all; new ones beyond are refused at once.
    std::size_t most_in_flight_per_sender = 8;
    std::size_t most_in_flight = 64;
    // Event records of failed requests written at most per sender address and in all, each window.
    std::uint32_t records_per_sender = 10;
    std::uint32_t records_in_all = 60;
    DWORD record_window_ms = 60000;
};

// The allowance of event records of failed requests: the senders' budget of the module kit with the
// listener's bounds and texts.
class record_budget {
public:
    explicit record_budget(const options& settings);

    // Whether a record of a request from the sender (host order) may be written now; traces the first
    // refusal of a window and the counts of windows that ended.
    bool admit(std::uint32_t sender) { return m_budget.admit(sender); }
    // Traces the counts of the windows still running and forgets them (the listener stops).
    void flush() { m_budget.flush(); }
    std::uint64_t suppressed() const noexcept { return m_budget.suppressed(); }

private:
    modulekit::sender_budget m_budget;
};

// One record of a request, in host order.
struct request_item {
    std::uint32_t remote_address = 0;
    std::uint32_t session_id = 0;
    std::uint8_t application_type = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint32_t> addresses;
    std::uint32_t first_value = 0;
    std::uint32_t second_value = 0;
    std::uint32_t state = item_pending;
    std::uint16_t result = result_success;
    std::uint32_t value = 0;
};

class requestor_map;

class requestor : public std::enable_shared_from_this<requestor> {
public:
    // Throws win32::error when its socket cannot be made.
    requestor(std::shared_ptr<requestor_map> owner, const sockaddr_in& sender, std::uint16_t request_id);
    ~requestor();
    requestor(const requestor&) = delete;
    requestor& operator=(const requestor&) = delete;

    std::uint8_t state() const;
    std::vector<request_item> items() const;
    // Whether the event record of this request's failed switch may be written (the senders' budget).
    bool may_write_record();

    // The switch's operations, each on every item of (remote address, session id).
    void mark_under_way(std::uint32_t remote_address, std::uint32_t session_id);
    void set_value(std::uint32_t remote_address, std::uint32_t session_id, std::uint32_t value);
    // Committed items succeed (result 0), every other item fails (result 16); all become done.
    void settle(const std::function<bool(const request_item&)>& committed);

private:
    friend class listener;

    // The state from the items; the caller holds the lock.
    std::uint8_t computed_state() const;
    // Reacts to a change of the overall state: 2 sends the interim answer, 3 and 5 queue the final one.
    void react(std::uint8_t state);
    void send_interim();
    void send_final();

    std::shared_ptr<requestor_map> m_owner;
    sockaddr_in m_sender{};
    std::uint16_t m_request_id = 0;
    krx::socket_holder m_socket;
    // The sender address counted in the map's load while this lives; under the map's lock.
    std::uint32_t m_counted_sender = 0;
    bool m_counted = false;
    mutable std::mutex m_lock;
    std::uint8_t m_state = state_new;
    std::vector<request_item> m_items;
};

using requestor_ptr = std::shared_ptr<requestor>;

// The live requestors by (sender address, sender port, request id), with the answers' settings.
class requestor_map {
public:
    explicit requestor_map(options settings);
    ~requestor_map();
    requestor_map(const requestor_map&) = delete;
    requestor_map& operator=(const requestor_map&) = delete;

    const options settings;
    // Set while the listener is stopped: the answers' waits then run on the steady clock.
    const HANDLE stopped;
    std::mutex lock;
    std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>, std::weak_ptr<requestor>> live;
    // Requestors alive in all and per sender address, and the senders whose refusal was traced since they
    // last had none (refusing_all: the bound in all, since none was); under the lock.
    std::size_t in_flight = 0;
    std::map<std::uint32_t, std::size_t> sender_load;
    std::set<std::uint32_t> refusing;
    bool refusing_all = false;
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> final_sends{0};
    // Waits for an acknowledgement armed on the timer library.
    std::atomic<std::uint64_t> answer_waits{0};
    std::atomic<int> answers_running{0};
    record_budget records{settings};
};

class listener {
public:
    // Runs one remote switch for the requestor's items; called on a pool work item.
    using switcher = std::function<void(const requestor_ptr&)>;

    listener(switcher run_switch, options settings = {});
    ~listener();
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    // Binds the port and starts the thread; false (traced) when the port cannot be bound.
    bool start();
    // Closes the socket and joins the thread; answers already queued go on from their own sockets.
    void stop() noexcept;

    std::uint16_t bound_port() const noexcept { return m_bound_port.load(); }
    std::size_t requestors() const;
    std::uint64_t dropped() const noexcept { return m_dropped.load(); }
    // New requests refused because too many were in flight.
    std::uint64_t refused() const noexcept { return m_map->refused.load(); }
    std::uint64_t final_sends() const noexcept { return m_map->final_sends.load(); }
    std::uint64_t answer_waits() const noexcept { return m_map->answer_waits.load(); }
    // Event records of failed requests left unwritten by the senders' budget.
    std::uint64_t suppressed_records() const noexcept { return m_map->records.suppressed(); }

    // One datagram from sender, as the thread hands it on (tests call it directly).
    void on_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in& sender);

private:
    void run() noexcept;

    switcher m_switch;
    std::shared_ptr<requestor_map> m_map;
    krx::socket_holder m_socket;
    HANDLE m_stop_event = nullptr;
    std::thread m_thread;
    std::mutex m_control;
    std::atomic<std::uint16_t> m_bound_port{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace offchannel::pelp
