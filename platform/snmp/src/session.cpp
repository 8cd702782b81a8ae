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
#include <system_error>
#include <thread>
#include <unordered_map>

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
        std::promise<response> done;
    };

    int m_socket = -1;
    int m_wake = -1;
    std::atomic<std::int32_t> m_next_id{1};
    std::mutex m_lock; // m_submitted, m_stopping
    std::deque<std::shared_ptr<pending>> m_submitted;
    bool m_stopping = false;
    std::unordered_map<std::int32_t, std::shared_ptr<pending>> m_outstanding; // the engine thread's
    std::thread m_thread;

    engine() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            throw std::system_error(errno, std::generic_category(), "snmp socket");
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

    std::future<response> submit(std::shared_ptr<pending> p) {
        auto result = p->done.get_future();
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) {
                p->done.set_value(response{});
                return result;
            }
            m_submitted.push_back(std::move(p));
        }
        wake();
        return result;
    }

    void send(pending& p) {
        --p.sends_left;
        p.deadline = clock::now() + p.timeout;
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
            it->second->done.set_value(std::move(reply.reply));
            m_outstanding.erase(it);
        }
    }

    void run() {
        for (;;) {
            std::deque<std::shared_ptr<pending>> submitted;
            bool stopping;
            {
                std::lock_guard lock(m_lock);
                submitted.swap(m_submitted);
                stopping = m_stopping;
            }
            if (stopping) {
                for (auto& p : submitted)
                    p->done.set_value(response{});
                for (auto& [id, p] : m_outstanding)
                    p->done.set_value(response{});
                m_outstanding.clear();
                return;
            }
            for (auto& p : submitted) {
                send(*p);
                std::int32_t id = p->id;
                m_outstanding.emplace(id, std::move(p));
            }
            auto now = clock::now();
            for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
                pending& p = *it->second;
                if (p.deadline > now) {
                    ++it;
                } else if (p.sends_left > 0) {
                    send(p);
                    ++it;
                } else {
                    response timed_out;
                    timed_out.status = status::timeout;
                    p.done.set_value(std::move(timed_out));
                    it = m_outstanding.erase(it);
                }
            }
            int wait_ms = -1;
            for (auto& [id, p] : m_outstanding) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(p->deadline - now).count();
                wait_ms = wait_ms < 0 ? static_cast<int>(left) : std::min(wait_ms, static_cast<int>(left));
            }
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, wait_ms) > 0) {
                if (fds[1].revents & POLLIN) {
                    std::uint64_t count;
                    [[maybe_unused]] auto read = ::read(m_wake, &count, sizeof count);
                }
                if (fds[0].revents & POLLIN)
                    receive();
            }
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

response session::request(int command, const target& to, const std::vector<binding>& bindings,
                          int non_repeaters, int max_repetitions) {
    auto p = std::make_shared<engine::pending>();
    p->id = m_engine->next_id();
    long version = to.version == target::snmp_version::v1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    p->packet = build(command, p->id, command == SNMP_MSG_SET ? to.write_community : to.read_community,
                      bindings, version, non_repeaters, max_repetitions);
    if (p->packet.empty() || p->packet.size() > max_datagram)
        return response{};
    p->to.sin_family = AF_INET;
    p->to.sin_addr.s_addr = htonl(to.address);
    p->to.sin_port = htons(to.port);
    p->sends_left = 1 + std::max(0, to.retries);
    p->timeout = std::max(to.timeout, std::chrono::milliseconds(1));
    return m_engine->submit(std::move(p)).get();
}

} // namespace krx::snmp
