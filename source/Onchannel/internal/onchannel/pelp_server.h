// The in-band service's side of the switch-request protocol: one listener thread takes request datagrams
// on 127.0.0.1:49168 (other senders are dropped); every distinct request (sender address, sender port,
// request id) becomes a requestor that takes its records apart, lets the switch engine resolve and switch
// the valid ones, and answers from a socket of its own: an interim reply while records are switched, then
// the final reply, sent up to 3 times until the sender acknowledges it.
//
// Requests in flight (requestors alive) are bounded per unit (each remote address the records name) and in
// all; a new request beyond either bound is refused from the listener's socket with the final reply of
// result 16 for every record and status 4, which holds no socket, thread or requestor.
//
// Threading: the listener thread receives; the engine reports results from any thread; final replies are
// sent from long work items of the thread pool. A requestor lives while references exist: the listener's
// for one datagram, the engine's (requestor_ref) and one per queued reply; the map lock guards the map and
// every reference count, and is never taken for anything else while a requestor lock is held.
#pragma once

#include <inband/pelp.h>

#include <krx/com/ptr.h>
#include <modulekit/socket_holder.h>
#include <subnet/subnet.h>

#include <win/types.h>
#include <win/winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace onchannel::pelp {

// The datagrams' codec, under the listener's own names.
using namespace ::inband::pelp;

class requestor;
class server;

// Item states.
inline constexpr std::uint32_t item_pending = 1;
inline constexpr std::uint32_t item_in_progress = 2;
inline constexpr std::uint32_t item_done = 3;
inline constexpr std::uint32_t item_failed = 5;

// Requestor states: new, some item pending, some in progress, all final with one done, all failed.
inline constexpr std::uint8_t state_new = 0;
inline constexpr std::uint8_t state_pending = 1;
inline constexpr std::uint8_t state_in_progress = 2;
inline constexpr std::uint8_t state_done = 3;
inline constexpr std::uint8_t state_failed = 5;

// One request record taken apart, with what validation found and its outcome.
struct item {
    std::uint32_t remote_address = 0;
    std::uint32_t session_id = 0;
    std::uint8_t application_type = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint32_t> destinations;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    // Filled by the engine's resolve.
    krx::com::com_ptr<IManagedSubnet> managed_subnet;
    krx::com::com_ptr<IUnknown> inband_subnet;
    std::uint32_t state = 0;
    std::uint16_t result = 0;
    std::uint32_t granted = 0;
};

// A counted reference to a requestor; the last one lets the requestor go.
class requestor_ref {
public:
    requestor_ref() = default;
    ~requestor_ref() { reset(); }
    requestor_ref(const requestor_ref& other);
    requestor_ref(requestor_ref&& other) noexcept : m_requestor(other.m_requestor) {
        other.m_requestor = nullptr;
    }
    requestor_ref& operator=(requestor_ref other) noexcept {
        std::swap(m_requestor, other.m_requestor);
        return *this;
    }
    void reset() noexcept;

    requestor* get() const noexcept { return m_requestor; }
    requestor* operator->() const noexcept { return m_requestor; }
    explicit operator bool() const noexcept { return m_requestor != nullptr; }

private:
    friend class server;
    friend class requestor;
    // Takes over a reference already counted.
    explicit requestor_ref(requestor* counted) noexcept : m_requestor(counted) {}

    requestor* m_requestor = nullptr;
};

// What switches the valid records: the remote session switching. It reports every item it takes through
// the requestor's result operations and holds a requestor_ref while it does.
class switch_engine {
public:
    virtual ~switch_engine() = default;
    // Finds the managed subnet of the item's remote and its in-band extension; false fails the item
    // (result 64).
    virtual bool resolve(item& record) = 0;
    // Takes up the requestor's pending items (those in item state 1).
    virtual void add_requestor(requestor_ref requestor) = 0;
};

class requestor {
public:
    // Throws win32::error when its socket cannot be made.
    requestor(server& owner, const sockaddr_in& sender, std::uint16_t request_id);
    ~requestor();
    requestor(const requestor&) = delete;
    requestor& operator=(const requestor&) = delete;

    const sockaddr_in& sender() const noexcept { return m_sender; }
    std::uint16_t request_id() const noexcept { return m_request_id; }
    std::uint8_t state() const;
    // A copy of the items, taken under the lock.
    std::vector<item> items() const;

    // The result operations of the engine: each applies to every item of the (remote address, session id)
    // pair; all but set_granted work the state out again and reply when it changed.
    void mark_in_progress(std::uint32_t remote_address, std::uint32_t session_id) noexcept;
    void set_granted(std::uint32_t remote_address, std::uint32_t session_id, std::uint32_t granted) noexcept;
    void succeed(std::uint32_t remote_address, std::uint32_t session_id) noexcept;
    void succeed_with(std::uint32_t remote_address, std::uint32_t session_id, std::uint32_t granted) noexcept;
    void fail_bandwidth(std::uint32_t remote_address, std::uint32_t session_id) noexcept;
    void refuse(std::uint32_t remote_address, std::uint32_t session_id) noexcept;

private:
    friend class server;
    friend class requestor_ref;

    // Entry from the listener for a request (or a repeat of it).
    void on_request(const request& value);
    // Takes the records apart and validates them; the state becomes 1 or 5.
    void parse(const request& value);
    template <class Change>
    void apply(std::uint32_t remote_address, std::uint32_t session_id, Change change) noexcept;
    // The state from the items; the caller holds the lock.
    std::uint8_t worked_out_state() const noexcept;
    void send_interim() noexcept;
    // Queues the final reply on the thread pool unless one is being sent; the caller holds no lock.
    void queue_reply() noexcept;
    static DWORD reply_work(void* context);
    void send_reply() noexcept;
    std::vector<std::uint8_t> final_reply() const;

    server& m_server;
    mutable std::recursive_mutex m_lock;
    const sockaddr_in m_sender;
    const std::uint16_t m_request_id;
    std::uint8_t m_state = state_new;
    // Changed under the server's map lock only.
    int m_references = 0;
    // The distinct remote addresses of the records, counted in the server's load per unit while it lives.
    std::vector<std::uint32_t> m_units;
    krx::socket_holder m_socket;
    HANDLE m_socket_event = nullptr;
    std::vector<item> m_items;
    bool m_replying = false;
    // A repeat of the request came while the final reply is being sent: send it again at once.
    bool m_resend_now = false;
};

struct server_options {
    // Host order: where the listener binds, and the one sender it takes requests from (the relay runs
    // in the same server).
    std::uint32_t address = INADDR_LOOPBACK;
    // 0 takes any free port (tests).
    std::uint16_t port = pelp::port;
    // How long a final reply waits for its acknowledgement before it is sent again.
    DWORD resend_interval_ms = 1500;
    // Sends of a final reply at most.
    int most_sends = 3;
    // Requests in flight at most for one unit, and in all; new ones beyond are refused at once.
    std::size_t most_in_flight_per_unit = 8;
    std::size_t most_in_flight = 128;
};

class server {
public:
    explicit server(switch_engine& engine, server_options options = {});
    // Stops; the engine must have let every requestor go.
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Binds the port and starts the listener; a port that cannot be bound is traced and leaves the
    // listener down (false). True when it runs already.
    bool start();
    // Ends the listener, ends the resending of final replies and waits for the reply work to end.
    void stop() noexcept;

    // The bound port while the listener runs, else 0.
    std::uint16_t bound_port() const noexcept;
    // Requestors alive, and datagrams the listener dropped (bad, oversize, foreign or failing receives).
    std::size_t requestors() const;
    std::uint64_t dropped() const noexcept;
    // Final-reply sends made since the server was made.
    std::uint64_t reply_sends() const noexcept;
    // Requests refused because too many were in flight.
    std::uint64_t refused() const noexcept;

    switch_engine& engine() noexcept { return m_engine; }
    const server_options& options() const noexcept { return m_options; }

private:
    friend class requestor;
    friend class requestor_ref;
    using key = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;

    void run() noexcept;
    void receive_one(SOCKET listener, std::span<std::uint8_t> buffer) noexcept;
    void drop(const char16_t* why) noexcept;
    // The requestor of the key with one more reference, made when absent; empty when its socket cannot be
    // made, or (over_limit set) when a new one would pass a bound of requests in flight.
    requestor_ref find_or_create(const sockaddr_in& sender, const request& value, bool& over_limit);
    // A new request beyond the bounds: the final reply with every record refused, once, from the listener.
    void refuse_over_limit(SOCKET listener, const sockaddr_in& sender, const request& value) noexcept;
    void add_reference(requestor& target) noexcept;
    void release(requestor* target) noexcept;
    void reply_started() noexcept;
    void reply_ended() noexcept;

    switch_engine& m_engine;
    const server_options m_options;
    HANDLE m_stop_event = nullptr;
    std::mutex m_control;
    std::thread m_thread;
    krx::socket_holder m_listener;
    std::atomic<std::uint16_t> m_bound_port{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_reply_sends{0};

    mutable std::mutex m_map_lock;
    std::map<key, requestor*> m_requestors;
    // Requestors alive per unit, and the units whose refusal was traced since they last had none in flight
    // (m_refusing_all: the bound in all, since none was in flight); under the map lock.
    std::map<std::uint32_t, std::size_t> m_unit_load;
    std::set<std::uint32_t> m_refusing;
    bool m_refusing_all = false;
    std::atomic<std::uint64_t> m_refused{0};

    std::mutex m_reply_lock;
    std::condition_variable m_replies_ended;
    int m_replies = 0;
};

} // namespace onchannel::pelp
