// The runtime's private parts: connections, the table of exported objects, the proxy managers and the
// calls that wait on a logical thread.
#pragma once

#include <krx/platform/caller.h>
#include <krx/remoting/proxy.h>
#include <krx/remoting/wire.h>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krx::remoting {

enum class message_type : std::uint8_t {
    hello = 1,   // endpoint text: who the sender is
    request = 2, // call id, logical thread id, object id, IID, slot, arguments
    reply = 3,   // call id, HRESULT, error text, outputs
    release = 4, // object id, count: references the sender gives back
};

// Object id 0 is the process itself: get a class object, ask an object for another interface.
inline constexpr std::uint64_t process_object_id = 0;
inline constexpr ULONG slot_get_class_object = 0;
inline constexpr ULONG slot_query_interface = 1;
inline constexpr ULONG slot_add_refs = 2;
inline constexpr ULONG slot_take_ref = 3;
inline constexpr ULONG slot_hand_on = 4;
inline constexpr ULONG slot_query_interfaces = 5;
inline constexpr ULONG slot_query_objects_interfaces = 6;
// The most interfaces one slot_query_interfaces or slot_query_objects_interfaces call asks.
inline constexpr std::uint32_t max_interfaces_asked = 16;
// The most objects one slot_query_objects_interfaces call asks of.
inline constexpr std::uint32_t max_objects_asked = 64;
// The references a proxy manager asks for at once when it has too few to give one away: a caller that
// passes the owner's object back to it in every call asks once in this many calls.
inline constexpr std::uint32_t refs_asked = 64;
// The references an owner sends with each reference to its object: one to hold, and one that the
// receiver may give away with the reference (home or on to a third process) without asking for more.
inline constexpr std::uint32_t refs_sent = 2;

// A reference passed on to a third process carries a one-time token that its holder registered with the
// owner for that receiver; only the token moves a reference from the holder to the receiver.
using hand_on_token = std::array<std::uint8_t, 16>;
// The tokens the owner keeps at once for one object, so that a holder cannot grow its memory without bound.
inline constexpr std::size_t max_handed_refs = 1024;

// The calls of one connection that may be queued or running at once. A peer that sends more gets them
// answered at once with HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY), while its connection is still read (a
// running call may wait for a reply over it). Well under the thread pool's limit (512 threads by
// default), so that a peer flooding calls that block leaves threads for the others.
inline constexpr std::uint32_t max_calls_per_connection = 128;
// The calls given up on one connection whose late replies are passed over rather than taken for a fault.
inline constexpr std::size_t max_cancelled_replies = 1024;

// The connections one user may have open to this process at once (the Remoting setting
// MaxConnectionsPerUser overrides it); those beyond are refused on accept.
inline constexpr std::uint32_t default_connections_per_user = 128;
// The largest greeting a peer may send: before it, no larger frame is read.
inline constexpr std::uint32_t max_greeting_bytes = 16 * 1024;

// One admitted call of a connection, counted against its bound while it exists.
class call_ticket {
public:
    call_ticket() = default;
    explicit call_ticket(connection* counted) : m_counted(counted) {}
    call_ticket(call_ticket&& other) noexcept : m_counted(std::exchange(other.m_counted, nullptr)) {}
    call_ticket& operator=(call_ticket&& other) noexcept {
        if (this != &other) {
            reset();
            m_counted = std::exchange(other.m_counted, nullptr);
        }
        return *this;
    }
    ~call_ticket() { reset(); }
    explicit operator bool() const { return m_counted != nullptr; }

private:
    void reset();
    connection* m_counted = nullptr;
};

// The head of a request, before the call's arguments.
struct request_header {
    static constexpr std::size_t size = 8 + 8 + 8 + 16 + 4;

    std::uint64_t call_id = 0;
    std::uint64_t thread_id = 0; // the caller's logical thread
    std::uint64_t oid = 0;
    IID iid{};
    ULONG slot = 0;

    void write(writer& out) const;
    // False when in holds less than a header.
    bool read(reader& in);
};

struct incoming_request {
    std::shared_ptr<connection> from;
    std::vector<std::byte> body; // the whole request, header included
    request_header head;
    call_ticket ticket; // after from, which keeps the connection alive until the ticket goes
    // Set by the thread that read the request and serves it: it comes back to read the connection once
    // the reply is sent (serve_request then announces it, see connection::expect_reader).
    bool reader_returns = false;
    bool reader_expected = false;
    // Set by the reader for a call it serves among others read together: its reply is gathered
    // (connection::gather_reply).
    bool gather = false;

    // The arguments, after the header.
    reader arguments() const {
        return reader(body.data() + request_header::size, body.size() - request_header::size, from.get());
    }
};

// A thread waiting for the reply of its call, and meanwhile serving calls of its logical thread.
struct call_waiter {
    std::mutex lock;
    std::condition_variable changed;
    const std::thread::id owner = std::this_thread::get_id();
    // While the thread reads its connection itself it waits on the socket; kick wakes it from there.
    bool reading = false;
    int kick = -1;
    // While the thread waits in its wait hook (set_wait_hook): the descriptor every change makes readable.
    int hook_fd = -1;
    // When set, hook_fd is written only when this is not set already (its reader clears it once it drained
    // the descriptor, then looks at what changed): one wake carries every change until then.
    std::atomic<bool>* hook_signalled = nullptr;
    bool done = false;
    // Set by cancel_call_of: the thread ends the call itself, unless its reply or the connection's end is
    // being delivered.
    bool cancelled = false;
    HRESULT transport = S_OK;
    std::vector<std::byte> reply;
    // A list: nothing is allocated for a call that nobody calls back.
    std::list<incoming_request> incoming;

    // Wakes the thread for what changed; under lock.
    void wake();
};

class byte_stream;

// The endpoints of processes on other machines are named "tls:<host>:<port>" (the host as the connecting
// side named it, an IPv6 address in brackets); a client that connected to this process over TLS is
// "tls-in:<address>:<port>#<serial>", unique in this process and never reachable by connecting. Unix
// paths never cross a TLS connection: there a reference names its owner "@sender" or "@receiver" (the two
// ends of the connection) or by a "tls:" endpoint, and each side reads those into its own names.
inline constexpr std::string_view tls_prefix = "tls:";
inline constexpr std::string_view tls_incoming_prefix = "tls-in:";

class connection : public std::enable_shared_from_this<connection> {
public:
    // Over a Unix socket of this machine; the peer is identified by the socket's credentials.
    connection(int fd, std::string peer_endpoint);
    // To another machine, with the peer's name here and the user its certificate names.
    connection(std::unique_ptr<byte_stream> stream, std::string peer_endpoint, uid_t uid,
               std::vector<std::uint32_t> gids);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Sends one message; false when the connection is closed or the send fails (which closes it).
    // expected: whether the sender is announced by expect_reader; a send that has to wait (for another
    // sender or for room in the socket) ends the announcement first and clears it, so that input goes on
    // being read meanwhile.
    // borrowed, when given, is a piece of the body kept apart from it (writer::put_borrowed_bytes).
    bool send(message_type type, const std::vector<std::byte>& head, const std::vector<std::byte>& body = {},
              bool* expected = nullptr, const writer::borrowed_piece* borrowed = nullptr);
    // Appends one message, framed, to bytes, to be sent with others by send_batch; false when it is larger
    // than a message may be.
    static bool frame(message_type type, const std::vector<std::byte>& head,
                      const std::vector<std::byte>& body, const writer::borrowed_piece* borrowed,
                      std::vector<std::byte>& bytes);
    // Sends framed messages in one write; false when the connection is closed or the write fails (which
    // closes it, so that the calls waiting on it end).
    bool send_batch(const std::vector<std::byte>& bytes);
    // While the reader serves calls read together, the replies of those before the last it serves are
    // gathered, to go out with the next message sent (the last reply); a deferred item of the pool sends
    // them should the reader block or be held up meanwhile. By the reader alone; false when the reply could
    // not be gathered and is to be sent.
    bool gather_reply(const std::vector<std::byte>& head, const std::vector<std::byte>& body);
    // Ends the connection: pending calls fail, the reader stops, what the peer held is released.
    void close();
    bool closed() const { return m_closed.load(); }
    // Starts reading: a thread reads the greeting, then the input poller watches for more. The connection
    // lives until it ends.
    void start();

    // One thread at a time reads the connection. One that waits for a reply reads it itself when no other
    // thread does; otherwise, when input arrives that nobody reads, the poller hands the reading to the pool.
    // Takes the reading for the calling thread; false when another thread has it (or it ended). expected:
    // the thread announced itself with expect_reader, and the announcement ends here.
    bool take_reading(bool expected = false);
    // Announces a thread that takes the reading right after a send of its own: input that arrives meanwhile
    // is left to it instead of being handed to the pool (which would wake two more threads).
    void expect_reader();
    // Ends an announcement without taking the reading; input the poller left for it is read.
    void forget_reader();
    // Gives the reading up: the poller watches for the next input (the pool reads on at once when input is
    // already buffered).
    void release_reading();
    // With the reading taken: waits until input is there (true) or kick is signalled (false).
    bool wait_input(int kick);
    // With the reading taken: reads and handles one message; a call that no waiting thread takes goes to the
    // pool. False when the connection ended.
    bool read_one();
    // The input poller saw input while the reading was free.
    void input_arrived();

    // The peer's endpoint; read it only once named() holds (or from calls over the connection).
    const std::string& peer_endpoint() const { return m_peer_endpoint; }
    bool named() const { return m_named.load(std::memory_order_acquire); }
    uid_t peer_uid() const { return m_uid; }
    // The process at the other end of a local connection, from its socket; 0 when unknown.
    pid_t peer_pid() const { return m_pid; }
    const std::vector<std::uint32_t>& peer_groups() const { return m_gids; }
    // The peer's identity, shared by the calls it makes.
    krx::platform::caller_cache& caller() { return m_caller; }

    // Whether the peer is on another machine (a TLS connection).
    bool remote() const { return m_remote; }
    // The text the greeting carries: this process's endpoint, or to a remote peer the peer's name here.
    std::string hello_text() const;
    // The name the peer knows this process by (its greeting's text on a TLS connection).
    std::string name_at_peer();
    // An endpoint of this process's names as written in a reference sent to the peer; empty when the peer
    // could not reach it (a Unix path to another machine, a TLS client of this process to anyone).
    std::string wire_name(const std::string& endpoint) const;
    // An endpoint named in a reference from the peer, in this process's names; empty for a name the peer
    // may not use.
    std::string local_name(const std::string& wire) const;
    // Whether a reference the peer passed on may make this process connect to endpoint: a process
    // endpoint of this machine from a local peer, a TLS endpoint from any peer.
    bool may_connect(const std::string& endpoint) const;

    // Outgoing calls waiting for replies on this connection.
    bool add_pending(std::uint64_t call_id, call_waiter* waiter);
    // False when the waiter was no longer there: whoever took it (the connection's end, a reply) sets its
    // done flag, and until then may still touch it.
    bool remove_pending(std::uint64_t call_id);
    // remove_pending for a call given up before its reply: the reply, should it come, is passed over.
    bool cancel_pending(std::uint64_t call_id);
    // A ticket for one more incoming call; an empty one when max_calls_per_connection are admitted.
    call_ticket admit_call();
    // Counts this accepted connection among its user's until it ends; false, with a trace, when the user
    // has as many open as the bound allows (the connection is then to be dropped).
    bool admit_user();

private:
    // With the reading taken: reads and handles messages while input is buffered, serving calls here (the
    // poller watches the connection meanwhile); after serving a call it waits here for the next message.
    void read_in_background();
    static DWORD read_on(void* self);
    // Hands the reading, taken, to a thread of the pool.
    void read_on_pool();
    // A call of a batch that waits on the pool deferred while the reader serves those before it.
    struct deferred_call {
        std::uint64_t ticket;
        incoming_request* request; // owned by whoever runs it
        // The call, when no thread of the pool took it.
        std::unique_ptr<incoming_request> take_back();
        // Serves it on the pool, unless a thread of the pool took it.
        void to_pool();
    };
    static void defer_call(incoming_request&& request, std::vector<deferred_call>& batch);
    // Sends the gathered replies, if any.
    void send_gathered();
    // Ends the reader's gathering: the gathered replies go out, the pool's items that would have sent them
    // are taken back.
    void end_gathering();
    static DWORD send_gathered_on(void* self);
    // Ends the connection once its reader met the end or a fault: pending calls fail, what the peer held
    // is released.
    void finish();
    // Whether the next message is read whole already, so that reading it takes no wait.
    bool whole_message_buffered() const;
    // Reads the next whole message; false at the end of the stream or on a malformed frame.
    bool read_message(message_type& type, std::vector<std::byte>& body);
    // Reads into the buffer's free space as much as has arrived (at least one byte).
    bool fill();
    // Has at least size bytes in the buffer (size at most its capacity).
    bool buffer_at_least(std::size_t size);
    bool read_exact(void* data, std::size_t size);
    void release_user();
    // False when the message is a fault. A call that no waiting thread takes is left in call, for the
    // reader to serve.
    bool handle(message_type type, std::vector<std::byte>&& body, std::optional<incoming_request>& call);
    void shut_down();

    std::unique_ptr<byte_stream> m_stream;
    // Bytes read ahead of the next message, for the thread that reads.
    static constexpr std::size_t read_buffer_bytes = 16 * 1024;
    std::unique_ptr<std::byte[]> m_in;
    std::size_t m_in_begin = 0;
    std::size_t m_in_end = 0;
    std::string m_peer_endpoint;
    bool m_remote = false;
    std::string m_name_at_peer; // remote only, under m_lock
    bool m_greeted = false;
    std::atomic<bool> m_named{false};
    uid_t m_uid = static_cast<uid_t>(-1);
    pid_t m_pid = 0; // of a local peer, from its socket
    std::vector<std::uint32_t> m_gids;
    krx::platform::caller_cache m_caller;
    std::atomic<bool> m_closed{false};
    std::mutex m_send_lock;
    std::vector<std::byte> m_gathered; // replies framed to go out with the next send; under m_send_lock
    // Whether a deferred item that sends the gathered replies is queued; set under m_send_lock.
    std::atomic<bool> m_gathered_item{false};
    // Those items' tickets and contexts, touched by the reader alone.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<connection>*>> m_gathered_items;
    std::mutex m_lock;
    std::unordered_map<std::uint64_t, call_waiter*> m_pending;
    // Calls given up whose replies have not come (at most max_cancelled_replies, the oldest forgotten).
    std::deque<std::uint64_t> m_cancelled;
    std::uint64_t m_watch = 0; // the poller's id; 0: not watched, a pool thread always reads
    bool m_reading = false;    // a thread has the reading, under m_lock
    bool m_armed = false;      // the poller waits for input
    int m_readers_coming = 0;  // threads announced by expect_reader, under m_lock
    bool m_ended = false;
    std::atomic<std::uint32_t> m_calls{0};
    std::atomic<bool> m_admitted{false}; // counted among its user's connections
    friend class call_ticket;
};

// The identity of one remote object in this process, and the owner of its interface proxies.
// The objects new to this process that one message brought from their owner (an enumerator's batch): once
// one of them is asked for interfaces, the others are asked the same in that call, as a caller that
// handles one of them is about to handle the rest.
struct arrival_group {
    std::mutex lock;
    std::vector<std::uint64_t> oids; // those not asked yet
};

class proxy_manager final : public IUnknown {
public:
    // endpoint: the owner's endpoint text, shared by the managers of its objects.
    proxy_manager(std::shared_ptr<const std::string> endpoint, std::uint64_t oid);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // A reference unless the manager is already on its way out; under the table's lock.
    bool try_add_ref();
    // One more reference of the owner's, received over via.
    void add_remote_refs(const std::shared_ptr<connection>& via, std::uint32_t count);
    // The interface the reference was sent as: the object has it, so its proxy is made without asking.
    HRESULT make_proxy(const interface_entry& entry, void** object);
    // Notes that the object has the interface of entry: its proxy is made when it is asked for.
    void note_interface(const interface_entry& entry);
    // Gives one of the owner's references away with a reference sent home over via (asking the owner for
    // more when this manager holds too few to keep one), so that the owner keeps the object until the
    // reference arrives.
    HRESULT give_ref(connection& via);
    // Has the owner over owner set one more reference aside for a token that only receiver may claim
    // (anyone when receiver is empty), to send with a reference passed on to a third process.
    HRESULT hand_on(connection& owner, const std::string& receiver, hand_on_token& token);
    // Asks the owner in one call for those of iids it has not answered yet: their proxies are made, their
    // refusals remembered. A failed call leaves them to be asked one by one.
    void ask_interfaces(const IID* iids, std::size_t count);
    // The group of objects this one arrived with: the first ask_interfaces asks them too.
    void join(const std::shared_ptr<arrival_group>& group);
    // The connection calls go over; null when none is open.
    std::shared_ptr<connection> route();
    const std::string& endpoint() const { return *m_endpoint; }
    // Gives the endpoint text up as the manager leaves the table (under the table's lock): the last
    // manager of an endpoint removes its text from the shared names.
    std::shared_ptr<const std::string> leave_endpoint() { return std::move(m_endpoint); }
    std::uint64_t oid() const { return m_oid; }

private:
    // An interface the object has, and its proxy while someone holds it; or one the owner refused
    // (never a proxy): an object's interfaces never change, so it is not asked again.
    struct proxy_slot {
        const interface_entry* entry;
        interface_proxy* proxy = nullptr;
        bool is_refusal() const noexcept { return proxy == refusal(); }
        static interface_proxy* refusal() noexcept {
            return reinterpret_cast<interface_proxy*>(alignof(interface_proxy*));
        }
    };

    ~proxy_manager();
    HRESULT find_proxy(REFIID iid, void** object);
    // The slot of the interface, null when the object is not known to have it; under the lock.
    proxy_slot* slot_of(REFIID iid);
    // The proxy of slot (made when it has none) handed out with a reference; under the lock.
    void hand_out(proxy_slot& slot, void** object);
    // Whether the object is known to have the interface.
    bool knows(REFIID iid);
    friend class interface_proxy;
    // The last reference handed out through proxy went: it is freed unless it was handed out again.
    void proxy_unheld(interface_proxy* proxy);
    bool refused(REFIID iid);
    void remember_refusal(const interface_entry& entry);
    // A new slot of entry (proxy null, or the refusal mark); under the lock.
    proxy_slot& add_slot(const interface_entry& entry, interface_proxy* proxy);
    // The lock of m_proxies, m_remote and m_arrivals: one of a shared set (a process may hold many
    // managers), held over no other lock.
    std::mutex& lock() const noexcept;
    void take_answer(const interface_entry& entry, HRESULT answer);
    static bool ask_objects(const std::shared_ptr<connection>& route,
                            const std::vector<proxy_manager*>& managers,
                            const std::vector<const interface_entry*>& asked);

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<const std::string> m_endpoint;
    std::uint64_t m_oid;
    std::vector<std::pair<std::shared_ptr<connection>, std::uint32_t>> m_remote;
    std::vector<proxy_slot> m_proxies; // and the refusals
    std::shared_ptr<arrival_group> m_arrivals;
};

// The runtime's internal calls.
namespace runtime {

const std::string& self_endpoint();
// Whether path is a process endpoint of this machine (a peer may name no other socket for us to reach):
// <pid>.sock in the shared folder or in a user's own one.
bool is_endpoint_path(const std::string& path);
// Whether path is such an endpoint of the process pid.
bool is_endpoint_of(const std::string& path, unsigned long pid);
void register_standard_interfaces();
const interface_entry* find_interface(const IID& iid);
// The open connection to the process endpoint or "tls:" endpoint, or null; none is opened.
std::shared_ptr<connection> open_connection_to(const std::string& endpoint);
// The open connection to the local process pid, named by its endpoint, or null; none is opened.
std::shared_ptr<connection> open_connection_to_process(pid_t pid);
// The connection to endpoint, opened when there is none; null when nothing listens there.
std::shared_ptr<connection> connect_to(const std::string& endpoint);
// The connection to endpoint, opened when there is none: a Unix path, or a "tls:" endpoint (whose
// handshake failure gives E_ACCESSDENIED); null with why set when it cannot be had.
std::shared_ptr<connection> connect_to(const std::string& endpoint, HRESULT& why);
// Counts a new connection among the process's and starts it (greeting, reader).
std::shared_ptr<connection> adopt_connection(std::shared_ptr<connection> c);
// A connection to the TLS endpoint "tls:<host>:<port>" (in tls.cpp), started; null with why set.
std::shared_ptr<connection> connect_tls(const std::string& endpoint, HRESULT& why);
// Ends the TLS listener (in tls.cpp).
void stop_tls_listening();
// The machine's MaxConnectionsPerUser, or default_connections_per_user when it is not set (in tls.cpp).
std::uint32_t connections_per_user_setting();
void connection_closed(connection& c);

// Exports object for a reference sent over via; its object id.
std::uint64_t export_object(IUnknown* object, connection& via);
// The exported object of oid with a reference, or null.
IUnknown* exported_object(std::uint64_t oid);
// The same, only when the peer of holder holds a reference to it: a peer reaches only the objects it was
// given, never one whose id it guesses.
IUnknown* exported_object_held_by(std::uint64_t oid, const connection& holder);
// The same, only when its calls are served on this thread (it is bound to this thread or to none); else
// null with why RPC_E_DISCONNECTED (not held) or RPC_E_WRONG_THREAD.
IUnknown* exported_object_served_here(std::uint64_t oid, const connection& holder, HRESULT& why);
void release_exported(std::uint64_t oid, std::uint32_t count, connection& from);
// Final releases of exported objects that a connection's reader runs itself, once it let the reading go;
// deferred on the pool meanwhile (queue_deferred_work).
struct deferred_release {
    std::uint64_t ticket;
    std::vector<IUnknown*>* objects; // owned by whoever runs it
};
// While into is set, the final releases that the calling thread's messages cause are kept there rather
// than queued on the pool; the one set before.
std::vector<deferred_release>* collect_releases(std::vector<deferred_release>* into);
// Runs those no thread of the pool took, and empties releases.
void run_releases(std::vector<deferred_release>& releases);
// Sets one more reference of the peer of from on an exported object aside for token, to be claimed by the
// local process endpoint receiver (by anyone when empty); false when the peer holds no reference to it.
bool hand_on_exported(std::uint64_t oid, const hand_on_token& token, const std::string& receiver,
                      connection& from);
// Moves the reference set aside for token to the connection to, or releases it when to is null (the
// reference came home to this process); false when no such token is kept for oid or to may not claim it.
// The token is spent either way.
bool move_exported_ref(std::uint64_t oid, const hand_on_token& token, connection* to);
// Claims from the owner over c the reference that came with oid and token.
HRESULT claim_ref(const std::shared_ptr<connection>& c, std::uint64_t oid, const hand_on_token& token);
// More references of a peer on an exported object; false when the object is gone.
bool add_exported_refs(std::uint64_t oid, std::uint32_t count, connection& from);

// The proxy for a reference received over via that brought refs of the owner's references, as iid; the
// reference was sent as sent_iid. A manager made for it joins arrivals (made when null), the group of the
// objects its message brought.
HRESULT unmarshal_proxy(const std::shared_ptr<connection>& via, std::uint64_t oid, std::uint32_t refs,
                        const IID& sent_iid, const IID& iid, void** object,
                        std::shared_ptr<arrival_group>* arrivals = nullptr);
void manager_gone(proxy_manager* manager);

// A call to serve: on the thread its object is bound to, the thread that waits on its logical thread, or
// the pool.
void dispatch_request(incoming_request&& request);
// Gives the call to the thread that serves it: the thread its object is bound to (refusing it when that
// thread unbound meanwhile), or else the one that waits on its logical thread. False (request untouched)
// when neither does.
bool route_to_waiter(incoming_request& request);
void serve_request(incoming_request& request);
// Serves the call on a thread of the pool.
void serve_on_pool(incoming_request&& request);
// Answers the call with hr alone, without running it.
void refuse_request(incoming_request& request, HRESULT hr);
// A reply for a waiting call.
void deliver_reply(call_waiter* waiter, std::vector<std::byte>&& body);
// Asks the outgoing call the thread waits in (its innermost) to end with RPC_E_CALL_CANCELED; false when
// the thread waits in none.
bool cancel_call_of(std::thread::id thread);

// Waits until fd polls for events (POLLIN or POLLOUT) or the deadline passes; false when the time ran out
// or fd failed. For the calling thread's own connects and handshakes: a bound thread with a wait hook waits
// in the hook meanwhile, over a descriptor readable once fd is ready or the time is out (in calls.cpp).
bool wait_socket(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Sends a call and waits for its reply, serving the calls of the logical thread meanwhile.
// borrowed: a piece of args kept apart from them (writer::put_borrowed_bytes).
HRESULT call(const std::shared_ptr<connection>& c, std::uint64_t oid, const IID& iid, ULONG slot,
             const std::vector<std::byte>& args, std::vector<std::byte>& reply, std::size_t& reply_offset,
             const writer::borrowed_piece* borrowed = nullptr);

// The storage of one large message kept for the next (in wire.cpp): a message of more than
// spare_least_bytes, up to spare_most_bytes, is read into or written from pages that are already there.
// One block for the process.
inline constexpr std::size_t spare_least_bytes = 64u << 10;
inline constexpr std::size_t spare_most_bytes = 2u << 20;
// An empty vector, with the kept block's room when there is one.
std::vector<std::byte> take_spare();
// The kept block with the size it was kept with, its bytes left from its last use (none when no block is
// kept): for a reader that overwrites them.
std::vector<std::byte> take_spare_filled();
// Keeps bytes' room when it is within the bounds and larger than the kept one's; bytes is left empty.
void keep_spare(std::vector<std::byte>&& bytes);

// The tasks that one thread runs at once (run_overlapped, overlap.cpp): whether the caller is one, the
// descriptor that wakes their scheduler, and the switch back to it while the task's call waits.
// ready(context) tells the scheduler, after a wake, whether the task's wait may have ended.
bool in_overlapped_task();
int overlapped_wake_fd();
// Whether a wake is written to that descriptor and not yet taken (call_waiter::hook_signalled).
std::atomic<bool>* overlapped_wake_signalled();
// Gathers a message of the running overlapped task for c (a request, a release), sent with the others'
// when the scheduler is about to wait (or when the gathered bytes grow large); false when the caller is to
// send it itself (not in such a task, or a large message). A gathered message whose write fails closes the
// connection: the calls waiting on it end with it.
bool cork_message(const std::shared_ptr<connection>& c, message_type type, const std::vector<std::byte>& head,
                  const std::vector<std::byte>& body = {}, const writer::borrowed_piece* borrowed = nullptr);
// Sends what the thread's overlapped tasks gathered, before a wait that is not theirs.
void send_corked_messages();
void yield_overlapped_task(bool (*ready)(void*), void* context);
// Waits in the calling thread's wait hook until fd polls readable; false when the thread has none (not
// bound, or no hook set).
bool wait_in_hook(int fd);
// The thread's calls' state that each such task has of its own: its logical thread, its waits.
struct calls_state {
    std::uint64_t logical_thread = 0;
    unsigned waits = 0;
};
calls_state exchange_calls_state(const calls_state& state);
// A new task's state: a logical thread of its own, and one wait more than the thread's now.
calls_state new_calls_state();

} // namespace runtime

} // namespace krx::remoting
