// Traps are parsed by net-snmp under the library's lock; the thread owns the socket.
#include <krx/snmp.h>
#include <krx/snmp/trap_listener.h>

#include <krx/platform/kept_thread.h>

#include "variable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krx::snmp {

namespace {

constexpr std::size_t max_datagram = 65507;

const oid sys_up_time{1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid snmp_trap_oid{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid snmp_trap_enterprise{1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};
const oid snmp_traps{1, 3, 6, 1, 6, 3, 1, 1, 5};

// A v1 trap or a v2c trap as a notification; false for anything else.
bool parse(std::uint8_t* data, std::size_t length, notification& out) {
    library_lock lock;
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_DEFAULT_VERSION;
    s.rcvMsgMaxSize = max_datagram;
    auto* pdu = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    if (!pdu)
        return false;
    bool ok = snmp_parse(nullptr, &s, pdu, data, length) == 0;
    if (ok && pdu->command == SNMP_MSG_TRAP && pdu->version == SNMP_VERSION_1) {
        out.version = 1;
        out.enterprise.assign(pdu->enterprise, pdu->enterprise + pdu->enterprise_length);
        out.generic = pdu->trap_type;
        out.specific = pdu->specific_type;
        if (out.generic == SNMP_TRAP_ENTERPRISESPECIFIC) {
            out.trap = out.enterprise;
            out.trap.push_back(0);
            out.trap.push_back(static_cast<std::uint32_t>(out.specific));
        } else {
            out.trap = snmp_traps;
            out.trap.push_back(static_cast<std::uint32_t>(out.generic + 1));
        }
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            out.bindings.push_back(from_variable(*v));
    } else if (ok && pdu->command == SNMP_MSG_TRAP2 && pdu->version == SNMP_VERSION_2c) {
        out.version = 2;
        std::vector<binding> all;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            all.push_back(from_variable(*v));
        // sysUpTime.0, then snmpTrapOID.0 with the trap identifier: else it is no trap.
        ok = all.size() >= 2 && all[0].name == sys_up_time && all[0].type == syntax::timeticks &&
             all[1].name == snmp_trap_oid && all[1].type == syntax::object_id && !all[1].identifier.empty();
        if (ok) {
            out.trap = all[1].identifier;
            const oid* trap_enterprise = nullptr;
            for (auto it = all.begin() + 2; it != all.end(); ++it)
                if (it->name == snmp_trap_enterprise && it->type == syntax::object_id)
                    trap_enterprise = &it->identifier;
            map_v2_trap(out.trap, trap_enterprise, out);
            out.bindings.assign(all.begin() + 2, all.end());
        }
    } else {
        ok = false;
    }
    if (ok)
        out.community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
    snmp_free_pdu(pdu);
    return ok;
}

} // namespace

void map_v2_trap(const oid& trap, const oid* trap_enterprise, notification& into) {
    const bool standard = trap.size() == snmp_traps.size() + 1 &&
                          std::equal(snmp_traps.begin(), snmp_traps.end(), trap.begin()) &&
                          trap.back() >= 1 && trap.back() <= 6;
    if (standard) {
        into.generic = static_cast<long>(trap.back()) - 1;
        into.specific = 0;
        into.enterprise = trap_enterprise ? *trap_enterprise : snmp_traps;
        return;
    }
    into.generic = SNMP_TRAP_ENTERPRISESPECIFIC;
    into.specific = trap.empty() ? 0 : static_cast<long>(trap.back());
    std::size_t keep = trap.empty() ? 0 : trap.size() - 1;
    if (trap.size() >= 2 && trap[trap.size() - 2] == 0)
        keep = trap.size() - 2;
    into.enterprise.assign(trap.begin(), trap.begin() + static_cast<std::ptrdiff_t>(keep));
}

struct trap_listener::engine {
    int m_socket = -1;
    int m_wake = -1;
    std::uint16_t m_port = 0;
    std::string m_error;
    callback m_deliver;
    std::function<void()> m_first;
    // Kept from one open to the next: a driver closes and opens its port at every Stop and Start.
    krx::platform::kept_thread m_thread;
    std::vector<std::uint8_t> m_buffer;

    void run() {
        std::vector<std::uint8_t>& buffer = m_buffer;
        buffer.resize(max_datagram);
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n <= 0)
                continue;
            notification trap;
            if (!parse(buffer.data(), static_cast<std::size_t>(n), trap))
                continue;
            trap.sender = ntohl(from.sin_addr.s_addr);
            trap.sender_port = ntohs(from.sin_port);
            m_deliver(trap);
        }
    }

    // The thread's own end: the port goes with it, whether or not close() has begun to wait.
    void run_and_release() {
        if (m_first)
            m_first();
        run();
        ::close(m_socket);
        m_socket = -1;
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    }

    void close() {
        if (m_thread.joinable()) {
            wake();
            m_thread.join();
        }
        if (m_socket >= 0)
            ::close(m_socket);
        if (m_wake >= 0)
            ::close(m_wake);
        m_socket = m_wake = -1;
        m_port = 0;
    }
};

trap_listener::trap_listener() : m_engine(std::make_unique<engine>()) {}

trap_listener::~trap_listener() {
    close();
}

bool trap_listener::open(std::uint16_t port, callback deliver, std::function<void()> first) {
    close();
    auto& e = *m_engine;
    e.m_error.clear();
    e.m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    e.m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (e.m_socket < 0 || e.m_wake < 0 ||
        ::bind(e.m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(e.m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        e.m_error = "UDP port " + std::to_string(port) + ": " + std::strerror(errno);
        e.close();
        return false;
    }
    e.m_port = ntohs(address.sin_port);
    e.m_deliver = std::move(deliver);
    e.m_first = std::move(first);
    e.m_thread.start([&e] { e.run_and_release(); });
    return true;
}

void trap_listener::close() {
    m_engine->close();
}

void trap_listener::begin_close() {
    if (m_engine->m_thread.joinable())
        m_engine->wake();
}

std::uint16_t trap_listener::port() const {
    return m_engine->m_port;
}

const std::string& trap_listener::error() const {
    return m_engine->m_error;
}

} // namespace krx::snmp
