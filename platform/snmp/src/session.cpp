// Requests are built and parsed by net-snmp under the library's lock; the engine thread owns the socket,
// the retries and the table of outstanding requests.
#include <krx/snmp.h>
#include <krx/snmp/session.h>

#include "variable.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krx::snmp {

namespace {

using clock = std::chrono::steady_clock;

// The largest payload of one UDP datagram over IPv4.
constexpr std::size_t max_datagram = 65507;
// The receive buffer asked for (the system may grant less): a window's worth of replies that arrive while
// the engine is busy elsewhere stays in it.
constexpr int receive_buffer = 4 << 20;
// Sends between two reads of the socket in a burst: the replies to the burst's first requests arrive while
// it goes out, and more of them than the buffer holds would be dropped.
constexpr std::size_t sends_per_read = 16;

void prepare_session(netsnmp_session& s) {
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.sndMsgMaxSize = max_datagram;
    s.rcvMsgMaxSize = max_datagram;
}

bool add_binding(netsnmp_pdu* pdu, const binding& b) {
    std::vector<::oid> name(b.name.begin(), b.name.end());
    const void* value = nullptr;
    std::size_t length = 0;
    long number = static_cast<long>(b.number);
    counter64 wide{static_cast<u_long>(static_cast<std::uint64_t>(b.number) >> 32),
                   static_cast<u_long>(static_cast<std::uint64_t>(b.number) & 0xffffffffu)};
    std::vector<::oid> identifier(b.identifier.begin(), b.identifier.end());
    switch (b.type) {
    case syntax::integer:
    case syntax::counter32:
    case syntax::gauge32:
    case syntax::timeticks:
        value = &number;
        length = sizeof number;
        break;
    case syntax::counter64:
        value = &wide;
        length = sizeof wide;
        break;
    case syntax::octet_string:
    case syntax::opaque:
    case syntax::ip_address:
        value = b.octets.data();
        length = b.octets.size();
        break;
    case syntax::object_id:
        value = identifier.data();
        length = identifier.size() * sizeof(::oid);
        break;
    default:
        break;
    }
    return snmp_pdu_add_variable(pdu, name.data(), name.size(), static_cast<u_char>(b.type), value, length) !=
           nullptr;
}

// The encoded request, or nothing when net-snmp refuses it.
std::vector<std::uint8_t> build(int command, std::int32_t id, const std::string& community,
                                const std::vector<binding>& bindings, long version, long non_repeaters,
                                long max_repetitions) {
    library_lock lock;
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    if (!pdu)
        return {};
    pdu->version = version;
    pdu->reqid = id;
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = non_repeaters;
        pdu->max_repetitions = max_repetitions;
    }
    pdu->community = static_cast<u_char*>(std::malloc(community.size() + 1));
    std::memcpy(pdu->community, community.c_str(), community.size() + 1);
    pdu->community_len = community.size();
    std::vector<std::uint8_t> packet;
    bool complete =
        std::all_of(bindings.begin(), bindings.end(), [&](const binding& b) { return add_binding(pdu, b); });
    if (complete) {
        netsnmp_session s;
        prepare_session(s);
        s.version = version;
        std::size_t size = 1024;
        std::size_t offset = 0;
        auto* buffer = static_cast<u_char*>(std::malloc(size));
        bool reverse = netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE);
        std::size_t left = size;
        if (buffer && snmp_build(&buffer, reverse ? &size : &left, &offset, &s, pdu) == 0) {
            if (reverse)
                packet.assign(buffer + size - offset, buffer + size);
            else
                packet.assign(buffer, buffer + (size - left));
        }
        std::free(buffer);
    }
    snmp_free_pdu(pdu);
    return packet;
}

struct parsed {
    std::int32_t id = 0;
    response reply;
};

// A v1 or v2c response, or false for anything else.
bool parse(std::uint8_t* data, std::size_t length, parsed& out) {
    library_lock lock;
    netsnmp_session s;
    prepare_session(s);
    // Either version: the response's own is checked below.
    s.version = SNMP_DEFAULT_VERSION;
    auto* pdu = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    if (!pdu)
        return false;
    bool ok = snmp_parse(nullptr, &s, pdu, data, length) == 0 && pdu->command == SNMP_MSG_RESPONSE &&
              (pdu->version == SNMP_VERSION_2c || pdu->version == SNMP_VERSION_1);
    if (ok) {
        out.id = static_cast<std::int32_t>(pdu->reqid);
        long error = pdu->errstat;
        out.reply.status =
            error >= 0 && error <= status::inconsistent_name ? static_cast<int>(error) : status::bad_response;
        out.reply.error_index = static_cast<int>(pdu->errindex);
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            out.reply.bindings.push_back(from_variable(*v));
    }
    snmp_free_pdu(pdu);
    return ok;
}

} // namespace

struct session::engine {
    struct pending {
        std::int32_t id = 0;
        sockaddr_in to{};
        std::vector<std::uint8_t> packet;
        int sends_left = 0;
        std::chrono::milliseconds timeout{};
        clock::time_point deadline;
        // Counts against the window of asynchronous requests in flight; placed once it holds a place.
        bool windowed = false;
        bool placed = false;
        reply_handler done;
    };
    // A send's time-out; stale once its request is answered or sent again.
    struct expiry {
        clock::time_point deadline;
        std::int32_t id;
        bool operator>(const expiry& other) const { return deadline > other.deadline; }
    };

    int m_socket = -1;
    int m_wake = -1;
    std::atomic<std::int32_t> m_next_id{1};
    std::mutex
        m_lock; // m_submitted, m_waiting, m_window, m_windowed, m_cancels, m_refusing, m_stopping, m_asleep
    std::deque<std::unique_ptr<pending>> m_submitted;
    // Asynchronous requests beyond the window, in their order, not yet sent.
    std::deque<std::unique_ptr<pending>> m_waiting;
    std::size_t m_window = 1024;
    std::size_t m_windowed = 0; // asynchronous requests submitted or outstanding
    std::uint64_t m_cancels = 0;
    bool m_refusing = false;
    bool m_stopping = false;
    bool m_asleep = false; // the engine waits in poll and must be woken for new work
    // The engine thread's.
    std::unordered_map<std::int32_t, std::unique_ptr<pending>> m_outstanding;
    std::priority_queue<expiry, std::vector<expiry>, std::greater<>> m_expiries;
    std::uint64_t m_cancels_done = 0;
    std::thread m_thread;

    engine() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            throw std::system_error(errno, std::generic_category(), "snmp socket");
        // Best effort: the default buffer holds only some dozens of replies.
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0) {
            int error = errno;
            ::close(m_socket);
            throw std::system_error(error, std::generic_category(), "snmp engine wake");
        }
        m_thread = std::thread([this] { run(); });
    }

    ~engine() {
        close();
        m_thread.join();
        ::close(m_wake);
        ::close(m_socket);
    }

    void close() {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        wake();
    }

    bool closed() {
        std::lock_guard lock(m_lock);
        return m_stopping;
    }

    std::int32_t next_id() {
        for (;;) {
            std::int32_t id = m_next_id.fetch_add(1, std::memory_order_relaxed);
            if (id > 0)
                return id;
            m_next_id.compare_exchange_strong(id, 1); // wrapped: start again at 1
        }
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    }

    // Hands the request to the engine; an asynchronous one waits for its place in the window.
    void submit(std::unique_ptr<pending> p) {
        {
            std::unique_lock lock(m_lock);
            if (p->windowed && m_refusing && !m_stopping) {
                lock.unlock();
                response refused;
                refused.status = status::cancelled;
                p->done(std::move(refused));
                return;
            }
            if (!m_stopping) {
                if (!p->windowed) {
                    m_submitted.push_back(std::move(p));
                } else if (m_windowed < m_window) {
                    ++m_windowed;
                    p->placed = true;
                    m_submitted.push_back(std::move(p));
                } else {
                    m_waiting.push_back(std::move(p));
                    return;
                }
                // An engine that is not asleep takes the request before it sleeps.
                const bool asleep = std::exchange(m_asleep, false);
                lock.unlock();
                if (asleep)
                    wake();
                return;
            }
        }
        p->done(response{});
    }

    void set_window(std::size_t window) {
        {
            std::lock_guard lock(m_lock);
            m_window = std::max<std::size_t>(1, window);
            admit_waiting();
        }
        wake();
    }

    // With m_lock held: waiting requests into the free places of the window; whether any went.
    bool admit_waiting() {
        const bool any = !m_waiting.empty() && m_windowed < m_window;
        while (!m_waiting.empty() && m_windowed < m_window) {
            ++m_windowed;
            m_waiting.front()->placed = true;
            m_submitted.push_back(std::move(m_waiting.front()));
            m_waiting.pop_front();
        }
        return any;
    }

    void refuse_asynchronous(bool refuse) {
        {
            std::lock_guard lock(m_lock);
            if (refuse && !m_refusing)
                ++m_cancels;
            m_refusing = refuse;
        }
        wake();
    }

    // The request's end: its place in the window goes to the next waiting one, then its handler runs.
    void finish(std::unique_ptr<pending> p, response reply) {
        // On the engine thread, which looks for what was admitted before it sleeps.
        if (p->placed) {
            std::lock_guard lock(m_lock);
            --m_windowed;
            admit_waiting();
        }
        p->done(std::move(reply));
    }

    void send(pending& p) {
        --p.sends_left;
        p.deadline = clock::now() + p.timeout;
        m_expiries.push({p.deadline, p.id});
        // A send that fails counts as a try: the time-out retries it.
        ::sendto(m_socket, p.packet.data(), p.packet.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                 sizeof p.to);
    }

    void receive() {
        static thread_local std::vector<std::uint8_t> buffer(max_datagram + 1);
        for (;;) {
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n < 0)
                return;
            parsed reply;
            if (!parse(buffer.data(), static_cast<std::size_t>(n), reply))
                continue;
            auto it = m_outstanding.find(reply.id);
            // Only the target answers its request.
            if (it == m_outstanding.end() || it->second->to.sin_addr.s_addr != from.sin_addr.s_addr ||
                it->second->to.sin_port != from.sin_port)
                continue;
            auto answered = std::move(it->second);
            m_outstanding.erase(it);
            finish(std::move(answered), std::move(reply.reply));
        }
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<pending>> submitted;
            bool stopping;
            bool cancel;
            {
                std::lock_guard lock(m_lock);
                submitted.swap(m_submitted);
                stopping = m_stopping;
                cancel = m_cancels != m_cancels_done;
                m_cancels_done = m_cancels;
            }
            if (stopping) {
                std::deque<std::unique_ptr<pending>> waiting;
                {
                    std::lock_guard lock(m_lock);
                    waiting.swap(m_waiting);
                }
                for (auto& p : submitted)
                    p->done(response{});
                for (auto& p : waiting)
                    p->done(response{});
                for (auto& [id, p] : m_outstanding)
                    p->done(response{});
                m_outstanding.clear();
                return;
            }
            if (cancel)
                cancel_windowed(submitted);
            std::size_t sent = 0;
            for (auto& p : submitted) {
                send(*p);
                std::int32_t id = p->id;
                m_outstanding.emplace(id, std::move(p));
                if (++sent % sends_per_read == 0)
                    receive();
            }
            expire();
            int wait_ms = -1;
            if (!m_expiries.empty()) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(m_expiries.top().deadline - clock::now());
                wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            {
                std::lock_guard lock(m_lock);
                if (!m_submitted.empty() || m_stopping || m_cancels != m_cancels_done)
                    wait_ms = 0;
                else
                    m_asleep = true;
            }
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, wait_ms);
            {
                std::lock_guard lock(m_lock);
                m_asleep = false;
            }
            if (ready > 0) {
                if (fds[1].revents & POLLIN) {
                    std::uint64_t count;
                    [[maybe_unused]] auto read = ::read(m_wake, &count, sizeof count);
                }
                if (fds[0].revents & POLLIN)
                    receive();
            }
        }
    }

    // Sends again or times out what is due, in the order of the deadlines.
    void expire() {
        const auto now = clock::now();
        while (!m_expiries.empty() && m_expiries.top().deadline <= now) {
            const expiry due = m_expiries.top();
            m_expiries.pop();
            auto it = m_outstanding.find(due.id);
            if (it == m_outstanding.end() || it->second->deadline != due.deadline)
                continue;
            if (it->second->sends_left > 0) {
                send(*it->second);
                continue;
            }
            auto timed_out = std::move(it->second);
            m_outstanding.erase(it);
            response reply;
            reply.status = status::timeout;
            finish(std::move(timed_out), std::move(reply));
        }
        // Stale entries of answered requests go once they outnumber the live ones.
        if (m_expiries.size() > 64 && m_expiries.size() > 4 * m_outstanding.size()) {
            std::vector<expiry> live;
            live.reserve(m_outstanding.size());
            for (auto& [id, p] : m_outstanding)
                live.push_back({p->deadline, id});
            m_expiries = decltype(m_expiries)(std::greater<>(), std::move(live));
        }
    }

    // Ends every asynchronous request, sent or not, with status::cancelled.
    void cancel_windowed(std::deque<std::unique_ptr<pending>>& submitted) {
        std::vector<std::unique_ptr<pending>> ended;
        {
            std::lock_guard lock(m_lock);
            for (auto& p : m_waiting)
                ended.push_back(std::move(p));
            m_waiting.clear();
        }
        for (auto& p : submitted)
            if (p && p->windowed)
                ended.push_back(std::move(p));
        std::erase_if(submitted, [](const std::unique_ptr<pending>& p) { return !p; });
        for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
            if (it->second->windowed) {
                ended.push_back(std::move(it->second));
                it = m_outstanding.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& p : ended) {
            response reply;
            reply.status = status::cancelled;
            finish(std::move(p), std::move(reply));
        }
    }
};

session::session() : m_engine(std::make_unique<engine>()) {}

session::~session() = default;

void session::close() {
    m_engine->close();
}

bool session::closed() const {
    return m_engine->closed();
}

response session::get(const target& to, const std::vector<binding>& bindings) {
    return request(SNMP_MSG_GET, to, bindings);
}

response session::set(const target& to, const std::vector<binding>& bindings) {
    return request(SNMP_MSG_SET, to, bindings);
}

response session::get_bulk(const target& to, int non_repeaters, int max_repetitions,
                           const std::vector<binding>& bindings) {
    if (to.version != target::snmp_version::v2c)
        return response{};
    return request(SNMP_MSG_GETBULK, to, bindings, non_repeaters, max_repetitions);
}

void session::async_get(const target& to, const std::vector<binding>& bindings, reply_handler done) {
    submit(SNMP_MSG_GET, to, bindings, 0, 0, true, std::move(done));
}

void session::set_window(std::size_t requests) {
    m_engine->set_window(requests);
}

void session::refuse_asynchronous() {
    m_engine->refuse_asynchronous(true);
}

void session::accept_asynchronous() {
    m_engine->refuse_asynchronous(false);
}

response session::request(int command, const target& to, const std::vector<binding>& bindings,
                          int non_repeaters, int max_repetitions) {
    auto done = std::make_shared<std::promise<response>>();
    auto result = done->get_future();
    submit(command, to, bindings, non_repeaters, max_repetitions, false,
           [done](response reply) { done->set_value(std::move(reply)); });
    return result.get();
}

void session::submit(int command, const target& to, const std::vector<binding>& bindings, int non_repeaters,
                     int max_repetitions, bool windowed, reply_handler done) {
    auto p = std::make_unique<engine::pending>();
    p->id = m_engine->next_id();
    long version = to.version == target::snmp_version::v1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    p->packet = build(command, p->id, command == SNMP_MSG_SET ? to.write_community : to.read_community,
                      bindings, version, non_repeaters, max_repetitions);
    if (p->packet.empty() || p->packet.size() > max_datagram) {
        done(response{});
        return;
    }
    p->to.sin_family = AF_INET;
    p->to.sin_addr.s_addr = htonl(to.address);
    p->to.sin_port = htons(to.port);
    p->sends_left = 1 + std::max(0, to.retries);
    p->timeout = std::max(to.timeout, std::chrono::milliseconds(1));
    p->windowed = windowed;
    p->done = std::move(done);
    m_engine->submit(std::move(p));
}

} // namespace krx::snmp
